// The copy of an object's bytes on the hot paths of writing and reading.
// Most objects are a few dozen bytes long: two moves of a fixed size that
// overlap in the middle beat a call into the C library's memcpy, which
// first has to find out how long the copy is. Longer objects go there.
#ifndef ORVEK_IO_OBJECT_COPY_H
#define ORVEK_IO_OBJECT_COPY_H

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orvek {

// Source and destination must not overlap.
inline void CopyObjectBytes(uint8_t* destination, const uint8_t* source, uint32_t count) {
    // Both moves of a pair write the same bytes where they overlap.
    auto pair = [&](auto width) {
        constexpr uint32_t kWidth = decltype(width)::value;
        std::memcpy(destination, source, kWidth);
        std::memcpy(destination + count - kWidth, source + count - kWidth, kWidth);
    };
    if (count < 8) {
        std::memcpy(destination, source, count);
    } else if (count <= 16) {
        pair(std::integral_constant<uint32_t, 8>{});
    } else if (count <= 32) {
        pair(std::integral_constant<uint32_t, 16>{});
    } else if (count <= 64) {
        pair(std::integral_constant<uint32_t, 32>{});
    } else if (count <= 128) {
        pair(std::integral_constant<uint32_t, 64>{});
    } else {
        std::memcpy(destination, source, count);
    }
}

}  // namespace orvek

#endif
