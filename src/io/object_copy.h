// The copy of an object's bytes on the hot paths of writing and reading.
// Most objects are a few dozen bytes long: moves of a fixed size beat a call
// into the C library's memcpy, which first has to find out how long the
// copy is. Longer objects go there.
//
// The moves are 16 bytes from the start, then 8, 4, 2 and 1, none of them
// overlapping: a host that reads its structure right after the read finds
// each of its aligned loads inside one earlier store, which the processor
// forwards, rather than across two, which it makes wait.
#ifndef ORVEK_IO_OBJECT_COPY_H
#define ORVEK_IO_OBJECT_COPY_H

#include <cstdint>
#include <cstring>

namespace orvek {

inline constexpr uint32_t kLongObjectCopy = 128;

// Source and destination must not overlap.
inline void CopyObjectBytes(uint8_t* destination, const uint8_t* source, uint32_t count) {
    if (count > kLongObjectCopy) {
        std::memcpy(destination, source, count);
        return;
    }
    for (; count >= 16; count -= 16, destination += 16, source += 16) std::memcpy(destination, source, 16);
    if (count & 8) {
        std::memcpy(destination, source, 8);
        destination += 8;
        source += 8;
    }
    if (count & 4) {
        std::memcpy(destination, source, 4);
        destination += 4;
        source += 4;
    }
    if (count & 2) {
        std::memcpy(destination, source, 2);
        destination += 2;
        source += 2;
    }
    if (count & 1) *destination = *source;
}

}  // namespace orvek

#endif
