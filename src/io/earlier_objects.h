// The run of objects a time seek passes over where they lie in a payload:
// those older than the target, wholly inside the payload with bytes behind
// them, with their whole 32-byte header and stored whole. The seek's reader
// judges payloads with it, and a worker that inflated a container of the
// seek's interval judges that payload ahead with the same rule, so that
// the reader can take the worker's answer for its own.
#ifndef ORVEK_IO_EARLIER_OBJECTS_H
#define ORVEK_IO_EARLIER_OBJECTS_H

#include <cstdint>
#include <cstring>

#include "io/file_format.h"
#include "objects/type_table.h"

namespace orvek {

// Every object read counts but the library's own index objects.
constexpr bool CountsAsRead(uint32_t type) { return type != format::kTypeIndex; }

struct EarlierObjects {
    uint32_t end = 0;      // where the run stops: the first object it does not take
    uint32_t counted = 0;  // the objects it takes that count as read
};

// The run from begin in a payload of fill bytes. Everything it does not
// take (damage, a seam, a short object, the CAN messages a first-version
// file shows under another type, the first object at or after the target)
// is left to the host's way of reading.
inline EarlierObjects RunOfEarlierObjects(const uint8_t* payload, uint32_t begin, uint32_t fill, uint64_t target,
                                          bool canMessagesV1) {
    EarlierObjects run;
    uint32_t at = begin;
    uint32_t left = fill - begin;  // bytes from at to the payload's end
    while (left > format::kHeaderSize) {
        ObjectHeader32 header;
        std::memcpy(&header, payload + at, sizeof header);
        const uint32_t type = header.objectType;
        if (header.signature != format::kObjectSignature || header.objectSize < format::kHeaderSize ||
            header.objectSize >= left || type == format::kTypeContainer || !IsStoredWhole(type) ||
            (canMessagesV1 && (type == format::kTypeCanMessage || type == format::kTypeCanMessage2)))
            break;
        if (format::NanosecondsOf(header.timestamp, header.flags) >= target) break;
        at += header.objectSize;
        left -= header.objectSize;
        run.counted += CountsAsRead(type);
    }
    run.end = at;
    return run;
}

// Where the first object seems to start in a payload whose first bytes may
// be the rest of an object that began in the container before: the first
// offset, within the first searched bytes, at which a header with the
// signature and a size of at least a header lies (objects are not aligned:
// each is padded by its size modulo 4). Only a guess; whoever
// uses it must know the true start and compare.
inline bool GuessFirstObject(const uint8_t* payload, uint32_t fill, uint32_t searched, uint32_t& start) {
    for (uint32_t at = 0; at + format::kHeaderSize < fill && at < searched; ++at) {
        ObjectHeader32 header;
        std::memcpy(&header, payload + at, sizeof header);
        if (header.signature == format::kObjectSignature && header.objectSize >= format::kHeaderSize) {
            start = at;
            return true;
        }
    }
    return false;
}

}  // namespace orvek

#endif
