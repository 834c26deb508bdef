// The physical floor of writing and reading a log file: what any writer of
// the same containers must spend on DEFLATE and the disk, with nothing of
// the library on top. The floor cuts the object bytes into container-sized
// payloads, deflates each with one zlib call into a buffer allocated once
// (or stores it) and writes header, payload and padding; reading it back
// inflates every payload into a buffer allocated once and sums its bytes.
#ifndef ORVEK_BENCH_FLOOR_H
#define ORVEK_BENCH_FLOOR_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvek::bench {

// Sum of the bytes: cheap enough not to hide a reader's cost, and the same
// whatever the order in which the objects' bytes are cut.
inline uint64_t ByteSum(const uint8_t* bytes, size_t count) {
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return sum;
}

// Writes the objects at the level (0 stored, 1 to 9 zlib); false when a
// write or the compression fails.
bool WriteFloor(const std::string& path, const uint8_t* objects, size_t size, int level);

struct FloorRead {
    bool ok = false;
    uint64_t bytes = 0;     // unpacked payload bytes
    uint64_t objects = 0;
    uint64_t checksum = 0;  // ByteSum of the objects' bytes
};
FloorRead ReadFloor(const std::string& path);

}  // namespace orvek::bench

#endif
