// The three access values of a log file. Many operations test for one exact
// value, not for a bit, so the values are named whole.
#ifndef ORVEK_CORE_ACCESS_H
#define ORVEK_CORE_ACCESS_H

#include <cstdint>

namespace orvek {

inline constexpr uint32_t kAccessRead = 0x80000000u;    // read-only mode
inline constexpr uint32_t kAccessWrite = 0x40000000u;   // write-only mode
inline constexpr uint32_t kAccessUpdate = 0xC0000000u;  // update mode

inline constexpr uint32_t kReadBit = 0x80000000u;
inline constexpr uint32_t kWriteBit = 0x40000000u;

}  // namespace orvek

#endif
