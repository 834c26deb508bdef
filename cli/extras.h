// Metadata records, comment attributes and time seeking through the
// library's exports.
#ifndef ORVEK_CLI_EXTRAS_H
#define ORVEK_CLI_EXTRAS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "log_file.h"

namespace orvek::cli {

struct MetadataRecord {
    uint8_t kind;
    std::vector<uint8_t> bytes;
};

struct CommentAttribute {
    std::string name;  // UTF-8
    std::string value;
};

// Every metadata record of a file opened for reading (KTEnumMetadata).
std::vector<MetadataRecord> ReadMetadata(LogFile& file);
// Stores one record in a file being written; throws ToolError when refused.
void WriteMetadata(LogFile& file, const std::vector<uint8_t>& bytes, uint8_t kind);

// Every comment attribute, in name order.
std::vector<CommentAttribute> ReadComments(LogFile& file);
// Sets one attribute; throws ToolError when refused.
void WriteComment(LogFile& file, const CommentAttribute& attribute);

// Places the reader at the first object at or after nanos (KTSeekTime);
// false when there is none.
bool SeekTime(LogFile& file, uint64_t nanos);

}  // namespace orvek::cli

#endif
