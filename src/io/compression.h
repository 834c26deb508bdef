// One zlib stream per container, compressed or inflated in a single call.
#ifndef ORVEK_IO_COMPRESSION_H
#define ORVEK_IO_COMPRESSION_H

#include <cstdint>

namespace orvek {

// Deflates source into destination at the level (1 to 9). Returns Z_OK (0)
// with the compressed size, or zlib's code when it fails.
int CompressBlock(uint8_t* destination, uint32_t capacity, const uint8_t* source, uint32_t size, int level,
                  uint32_t& compressedSize);

// Inflates one complete zlib stream. Returns Z_OK (0) with the inflated size
// when the stream ended within the destination, else a nonzero zlib code.
int UncompressBlock(uint8_t* destination, uint32_t capacity, const uint8_t* source, uint32_t size,
                    uint32_t& inflatedSize);

}  // namespace orvek

#endif
