// The reader's bookmarks: a container and a place in its unpacked payload,
// and the sampled entries of the time index.
#ifndef ORVEK_CORE_READ_POSITION_H
#define ORVEK_CORE_READ_POSITION_H

#include <cstdint>

namespace orvek {

// Stored as 16 bytes: u64 containerPosition, u32 payloadOffset, u32 reserved
// (written as 0, ignored when read).
struct ReadPosition {
    uint64_t containerPosition = 0;
    uint32_t payloadOffset = 0;
    uint32_t reserved = 0;
};

// Stored as 24 bytes: u64 timestamp in nanoseconds, then the ReadPosition.
struct TimeIndexEntry {
    uint64_t timestamp = 0;
    ReadPosition position;
};

}  // namespace orvek

#endif
