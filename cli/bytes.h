// Little-endian reads of stored fields: the file format is little-endian on
// every host.
#ifndef ORVEK_CLI_BYTES_H
#define ORVEK_CLI_BYTES_H

#include <cstdint>

namespace orvek::cli {

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }
inline uint64_t Get64(const uint8_t* p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; }

}  // namespace orvek::cli

#endif
