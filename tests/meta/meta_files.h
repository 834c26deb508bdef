// Helpers of the metadata and comment attribute tests: stored type-65
// records built from the format's figures, crafted files around them, and a
// host's way of reading objects back.
#ifndef ORVEK_TESTS_META_META_FILES_H
#define ORVEK_TESTS_META_META_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/log_files.h"

namespace orvek::test {

// A stored type-65 record: the 48-byte fixed part, the text and its padding
// (text size mod 4). The length field is the text's size unless given.
Bytes StoredRecord(uint32_t recordKind, uint32_t info, const Bytes& text, int64_t lengthField = -1);
// A metadata chunk: record kind 2, chunkInfo (kind << 24) | remaining.
Bytes StoredChunk(uint8_t kind, uint32_t remaining, const Bytes& data);
// A comment attribute's text: UTF-16LE name, zero unit, value, zero unit.
Bytes CommentText(const std::u16string& name, const std::u16string& value);

// Bytes 0, 1, 2, ... of the given size, shifted by seed.
Bytes Pattern(size_t size, uint8_t seed = 0);

// A file closed by a writer: a data container with the payload, no index
// region, and a comment region of one container with the records.
Bytes FileWithCommentRegion(const Bytes& dataPayload, const Bytes& commentPayload);

// Peeks and reads the next object as a host would, into a structure of its
// type's size, and frees its members: the bytes of the structure (pointer
// members null), empty when the peek or the read fails.
Bytes ReadNext(YKTFile& file);
// The types of every object a host reads from here on.
std::vector<uint32_t> ReadAllTypes(YKTFile& file);

}  // namespace orvek::test

#endif
