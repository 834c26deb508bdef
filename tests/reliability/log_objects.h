// The objects of the programs that test whole files through the exports:
// object i is the same in every run (type, size, time and every body byte
// follow from i), so a reader can tell each object it gets back, and where
// it stands in the sequence, without a copy of what was written.
#ifndef ORVEK_TESTS_RELIABILITY_LOG_OBJECTS_H
#define ORVEK_TESTS_RELIABILITY_LOG_OBJECTS_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "orvek/orvek.h"

namespace orvek::test {

inline uint32_t SequenceObjectSize(uint64_t i) { return 40 + static_cast<uint32_t>((i * 7919) % 1500); }
inline uint32_t SequenceObjectType(uint64_t i) {
    return static_cast<uint32_t>(i % 7 == 0 ? 150 + i % 40 : 20 + i % 10);
}
inline uint8_t SequenceByte(uint64_t i, size_t at) { return static_cast<uint8_t>(i * 31 + at * 7 + (i >> 8)); }

// Fills object (room for SequenceObjectSize(i) bytes) with object i, its time
// i + 1 nanoseconds after the start, scaled by timeStep.
inline void MakeSequenceObject(uint64_t i, uint8_t* object, uint64_t timeStep = 1) {
    const uint32_t size = SequenceObjectSize(i);
    ObjectHeader32 header{};
    header.signature = KT_OBJECT_SIGNATURE;
    header.headerSize = 32;
    header.headerVersion = 1;
    header.objectSize = size;
    header.objectType = SequenceObjectType(i);
    header.flags = KT_TIME_UNIT_NANOS;
    header.timestamp = (i + 1) * timeStep;
    std::memcpy(object, &header, sizeof header);
    for (size_t at = sizeof header; at < size; ++at) object[at] = SequenceByte(i, at);
}

// Whether object is object i of the sequence, byte for byte.
inline bool IsSequenceObject(uint64_t i, const uint8_t* object, uint64_t timeStep = 1) {
    std::vector<uint8_t> expected(SequenceObjectSize(i));
    MakeSequenceObject(i, expected.data(), timeStep);
    return std::memcmp(object, expected.data(), expected.size()) == 0;
}

}  // namespace orvek::test

#endif
