// Copies one log file into another at a compression level: every object,
// metadata record and comment attribute, the application and the start of
// the measurement. The library writes the index and the regions anew.
#ifndef ORVEK_CLI_COPY_H
#define ORVEK_CLI_COPY_H

#include <cstdint>
#include <functional>
#include <string>

namespace orvek::cli {

struct CopyResult {
    uint64_t objects = 0;
    uint64_t metadataRecords = 0;
    uint64_t metadataChunks = 0;  // the objects that carry the records, counted like the host's
    uint64_t comments = 0;
};

// Called once per object copied. Throws ToolError when a file cannot be
// opened, read to its end or written.
CopyResult CopyLogFile(const std::string& in, const std::string& out, unsigned level,
                       const std::function<void()>& objectDone = {});

}  // namespace orvek::cli

#endif
