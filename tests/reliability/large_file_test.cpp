// A file beyond 4 GiB through the shared library, as a host uses it (on
// Windows the 32-bit DLL): written at level 0, closed, reopened, sought by
// time to an object behind 4 GiB and read there; the statistics and the
// positions of the stored time index must hold 64-bit offsets. Slow (it
// writes and partly reads 4.4 GB), so it runs only where the build enables
// it (ORVEK_LARGE_TESTS, which the CI run sets).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "fakes/temp_files.h"
#include "orvek/orvek.h"

namespace orvek::test {
namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;
constexpr uint64_t kTargetBytes = kFourGiB + (400u << 20);
constexpr uint32_t kObjectSize = 65000;  // raw objects, about two per container
constexpr uint32_t kRawType = 200;
constexpr uint64_t kTimeStep = 1000;

uint64_t Get(const uint8_t* bytes, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// Object i: its number at the start and at the end of the body.
void Stamp(std::vector<uint8_t>& object, uint64_t i) {
    ObjectHeader32 header{};
    header.signature = KT_OBJECT_SIGNATURE;
    header.headerSize = 32;
    header.headerVersion = 1;
    header.objectSize = kObjectSize;
    header.objectType = kRawType;
    header.flags = KT_TIME_UNIT_NANOS;
    header.timestamp = (i + 1) * kTimeStep;
    std::memcpy(object.data(), &header, sizeof header);
    std::memcpy(object.data() + 32, &i, sizeof i);
    std::memcpy(object.data() + kObjectSize - 8, &i, sizeof i);
}

struct IndexEntry {
    uint64_t timestamp;
    uint64_t containerPosition;
    uint32_t payloadOffset;
};

// Reads count bytes at a 64-bit offset of the file.
std::vector<uint8_t> BytesAt(std::ifstream& file, uint64_t offset, size_t count) {
    std::vector<uint8_t> bytes(count);
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    if (static_cast<size_t>(file.gcount()) != count) bytes.clear();
    return bytes;
}

// The time index entries of the stored index region: at level 0 its
// containers are stored, their payload a run of index objects (type 115)
// whose first carries the 8-byte preamble.
std::vector<IndexEntry> StoredTimeIndex(std::ifstream& file) {
    std::vector<uint8_t> block = BytesAt(file, 0, 144);
    if (block.empty()) return {};
    uint64_t region = Get(&block[72], 8);
    uint32_t regionSize = static_cast<uint32_t>(Get(&block[80], 4));
    std::vector<uint8_t> bytes = BytesAt(file, region, regionSize);
    std::vector<uint8_t> payload;
    for (size_t p = 0; p + 32 <= bytes.size();) {
        uint32_t size = static_cast<uint32_t>(Get(&bytes[p + 8], 4));
        if (Get(&bytes[p + 12], 4) != 10 || Get(&bytes[p + 16], 4) != 0 || size < 32 || p + size > bytes.size()) break;
        payload.insert(payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p + 32),
                       bytes.begin() + static_cast<std::ptrdiff_t>(p + size));
        p += size + (size - 32) % 4;
    }
    std::vector<IndexEntry> entries;
    bool first = true;
    for (size_t p = 0; p + 48 <= payload.size();) {
        uint32_t size = static_cast<uint32_t>(Get(&payload[p + 8], 4));
        if (Get(&payload[p + 12], 4) != 115 || size < 48 || p + size > payload.size()) break;
        if (Get(&payload[p + 22], 2) == 0) {
            size_t at = p + 48 + (first ? 8 : 0);
            size_t end = p + 48 + Get(&payload[p + 46], 2);
            for (; at + 24 <= end; at += 24)
                entries.push_back({Get(&payload[at], 8), Get(&payload[at + 8], 8),
                                   static_cast<uint32_t>(Get(&payload[at + 16], 4))});
            first = false;
        }
        p += size;
    }
    return entries;
}

TEST(LargeFile, SeeksAndReadsBeyondFourGiBWithSixtyFourBitStatisticsAndIndex) {
    TempDir dir;
    const std::string name = dir.Narrow("large.log");
    std::vector<uint8_t> object(kObjectSize, 0x5A);

    HANDLE writer = KTCreateFile(name.c_str(), KT_ACCESS_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(KTSetWriteOptions(writer, 0, 0));
    uint64_t count = 0;
    for (uint64_t bytes = 0; bytes < kTargetBytes; bytes += kObjectSize, ++count) {
        Stamp(object, count);
        ASSERT_TRUE(KTWriteObject(writer, reinterpret_cast<ObjectHeader*>(object.data()))) << count;
    }
    ASSERT_TRUE(KTCloseHandle(writer));
    const uint64_t fileSize = std::filesystem::file_size(dir.Path("large.log"));
    ASSERT_GT(fileSize, kFourGiB);

    HANDLE reader = KTCreateFile(name.c_str(), KT_ACCESS_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    FileStatistics statistics{};
    statistics.size = sizeof statistics;
    ASSERT_TRUE(KTGetFileStatistics(reader, &statistics));
    EXPECT_EQ(statistics.fileSize, fileSize);
    EXPECT_EQ(statistics.objectCount, count);
    // The object bytes and the library's own index and comment objects.
    EXPECT_GE(statistics.uncompressedSize, count * kObjectSize);

    // The stored index: positions of containers behind 4 GiB, each a real
    // container header there, in ascending order of time and place.
    std::ifstream file(dir.Path("large.log"), std::ios::binary);
    std::vector<IndexEntry> entries = StoredTimeIndex(file);
    ASSERT_GT(entries.size(), 10u);
    size_t beyond = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_GE(entries[i].timestamp, entries[i - 1].timestamp);
            EXPECT_GT(entries[i].containerPosition, entries[i - 1].containerPosition);
        }
        std::vector<uint8_t> header = BytesAt(file, entries[i].containerPosition, 32);
        ASSERT_EQ(header.size(), 32u);
        EXPECT_EQ(Get(&header[0], 4), KT_OBJECT_SIGNATURE);
        EXPECT_EQ(Get(&header[12], 4), 10u);
        if (entries[i].containerPosition > kFourGiB) ++beyond;
    }
    EXPECT_GT(beyond, 0u);

    // A time seek to an object that lies behind 4 GiB, and the read there.
    const uint64_t target = count - 50;
    ASSERT_GT(target * kObjectSize, kFourGiB);
    ASSERT_TRUE(KTSeekTime(reader, (target + 1) * kTimeStep, nullptr, nullptr, 0));
    for (uint64_t i = target; i < target + 3; ++i) {
        ObjectHeader header{};
        ASSERT_TRUE(KTPeekObject(reader, &header));
        EXPECT_EQ(header.objectType, kRawType);
        ASSERT_EQ(header.objectSize, kObjectSize);
        std::vector<uint8_t> read(kObjectSize);
        std::memcpy(read.data(), &header, sizeof header);
        ASSERT_TRUE(KTReadObject(reader, reinterpret_cast<ObjectHeader*>(read.data())));
        uint64_t front, back;
        std::memcpy(&front, read.data() + 32, 8);
        std::memcpy(&back, read.data() + kObjectSize - 8, 8);
        EXPECT_EQ(front, i);
        EXPECT_EQ(back, i);
    }
    EXPECT_TRUE(KTCloseHandle(reader));
}

}  // namespace
}  // namespace orvek::test
