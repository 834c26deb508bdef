// Decoding the stored statistics block and unpacking container payloads,
// for the walk.
#ifndef ORVEK_CLI_STORED_FORMAT_H
#define ORVEK_CLI_STORED_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvek/format.h"

namespace orvek::cli {

// Deflate turns at most 2 bits into 258 bytes: a zlib stream of n bytes
// never unpacks to more than this many times n.
inline constexpr uint64_t kMaxDeflateRatio = 1032;

// The fields of the 144 stored bytes (zero where the file's block is shorter).
KTFileStatisticsBlock DecodeBlock(const uint8_t (&bytes)[KT_BLOCK_SIZE]);

// Unpacks one zlib stream into exactly outSize bytes; false with the reason
// otherwise.
bool Inflate(const uint8_t* packed, size_t packedSize, uint8_t* out, uint32_t outSize, std::string& why);

}  // namespace orvek::cli

#endif
