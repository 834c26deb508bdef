// The data lengths a CAN length code stands for: 0 to 8 as they are, and for
// FD frames 9 to 15 give 12, 16, 20, 24, 32, 48 and 64 bytes.
#ifndef ORVEK_CLI_CAN_LENGTHS_H
#define ORVEK_CLI_CAN_LENGTHS_H

#include <array>
#include <cstdint>

namespace orvek::cli {

inline constexpr std::array<uint8_t, 16> kFdLengths = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

// The lowest length code of a classic frame that stands for more than its 8
// bytes, and the highest code of all.
inline constexpr unsigned kFirstLongCode = 9;
inline constexpr unsigned kLastCode = 15;

constexpr bool IsFdLength(unsigned length) {
    for (uint8_t n : kFdLengths)
        if (n == length) return true;
    return false;
}

// The text the tool gives when a length is none of those.
inline constexpr const char* kFdLengthsText = "0 to 8, 12, 16, 20, 24, 32, 48 or 64";

}  // namespace orvek::cli

#endif
