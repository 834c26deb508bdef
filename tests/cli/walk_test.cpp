// The tool's walk over stored files: files the library wrote are intact and
// give their figures; cut, flipped and never-closed copies name the first
// bad offset.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "fakes/temp_files.h"
#include "file_walk.h"
#include "library_check.h"
#include "orvek/format.h"
#include "orvek/objects.h"

namespace orvek::cli {
namespace {

using test::ReadWholeFile;
using test::TempDir;

constexpr uint32_t kFrames = 6000;  // 288000 bytes of frames: three containers
constexpr uint32_t kMarkers = kFrames / 1000;
constexpr uint32_t kFrameSize = 48;

struct Frame {
    ObjectHeader32 header;
    uint8_t body[16];
};

void WriteObjects(HANDLE file) {
    for (uint32_t i = 0; i < kFrames; ++i) {
        Frame frame{};
        frame.header = ObjectHeader32{KT_OBJECT_SIGNATURE, 32, 1, kFrameSize, 1, KT_TIME_UNIT_NANOS, 0, 0,
                                      uint64_t{i} * 1000000u};
        frame.body[0] = static_cast<uint8_t>(i);
        ASSERT_TRUE(KTWriteObject(file, reinterpret_cast<ObjectHeader*>(&frame)));
        if (i % 1000 == 0) {
            // Texts of odd lengths: the padded family's padding is exercised.
            char first[] = "marker";
            char second[] = "abc";
            ObjectType6 marker{};
            marker.header = ObjectHeader32{KT_OBJECT_SIGNATURE, 32, 1, 48 + 6 + 3, 6, KT_TIME_UNIT_NANOS, 0, 0,
                                           uint64_t{i} * 1000000u};
            marker.length32 = 6;
            marker.length36 = 3;
            marker.member40 = first;
            marker.member44 = second;
            ASSERT_TRUE(KTWriteObject(file, reinterpret_cast<ObjectHeader*>(&marker)));
        }
    }
    uint8_t raw[45] = {};
    ObjectHeader header{KT_OBJECT_SIGNATURE, 16, 1, sizeof raw, 200};
    std::memcpy(raw, &header, sizeof header);
    ASSERT_TRUE(KTWriteObject(file, reinterpret_cast<ObjectHeader*>(raw)));
}

std::vector<uint8_t> WriteClosed(const TempDir& dir, uint32_t level) {
    std::string path = dir.Narrow("closed" + std::to_string(level) + ".log");
    HANDLE file = KTCreateFile(path.c_str(), KT_ACCESS_WRITE);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    KTSetWriteOptions(file, level, 0);
    WriteObjects(file);
    EXPECT_TRUE(KTCloseHandle(file));
    return ReadWholeFile(path);
}

// What a writer that stopped without closing leaves: the bytes on disk after
// a flush, taken while the handle is still open.
std::vector<uint8_t> WriteNeverClosed(const TempDir& dir) {
    std::string path = dir.Narrow("open.log");
    HANDLE file = KTCreateFile(path.c_str(), KT_ACCESS_WRITE);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    WriteObjects(file);
    EXPECT_TRUE(KTFlushFileBuffers(file, KT_FLUSH_CONTAINER | KT_FLUSH_COMMIT));
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    KTCloseHandle(file);
    return bytes;
}

// The file offsets of the containers of the data region.
std::vector<uint64_t> DataContainers(const std::vector<uint8_t>& bytes) {
    uint64_t end = Get64(bytes.data() + offsetof(KTFileStatisticsBlock, indexRegionPosition));
    if (end == 0) end = bytes.size();
    std::vector<uint64_t> starts;
    for (uint64_t p = KT_BLOCK_SIZE; p + sizeof(KTContainerHeader) <= end;) {
        starts.push_back(p);
        uint32_t size = Get32(bytes.data() + p + offsetof(ObjectHeader, objectSize));
        p += size + size % 4;
    }
    return starts;
}

class WalkTest : public ::testing::Test {
protected:
    TempDir m_dir;
};

TEST_F(WalkTest, FilesTheLibraryWroteAreIntactAtEveryLevel) {
    for (uint32_t level : {0u, 1u, 6u, 9u}) {
        std::vector<uint8_t> bytes = WriteClosed(m_dir, level);
        WalkResult r = WalkBytes(bytes);
        EXPECT_TRUE(r.Intact()) << "level " << level << ": " << (r.problems.empty() ? "" : r.problems[0].message);
        EXPECT_TRUE(r.closed);
        EXPECT_EQ(r.countedObjects, uint64_t{kFrames + kMarkers + 1});
        EXPECT_EQ(r.countedObjects, r.block.objectCount);
        EXPECT_EQ(r.objectsByType[1], kFrames);
        EXPECT_EQ(r.objectsByType[6], kMarkers);
        EXPECT_EQ(r.objectsByType[200], 1u);
        EXPECT_GE(r.containers, 3u);
        EXPECT_EQ(level == 0 ? r.storedContainers : r.deflatedContainers, r.containers);
        // Only deflated containers carry a checksum.
        EXPECT_EQ(r.uncheckedObjects, level == 0 ? r.objects : 0u);
        EXPECT_GT(r.timeIndexEntries, 0u);
        EXPECT_EQ(r.intactUpTo, bytes.size());
        ASSERT_TRUE(r.lastTime.has_value());
        EXPECT_EQ(*r.lastTime, uint64_t{kFrames - 1} * 1000000u);
    }
}

TEST_F(WalkTest, ACutFileNamesTheContainerItEndsIn) {
    std::vector<uint8_t> bytes = WriteClosed(m_dir, 6);
    std::vector<uint64_t> containers = DataContainers(bytes);
    ASSERT_GE(containers.size(), 3u);
    uint64_t indexStart = Get64(bytes.data() + offsetof(KTFileStatisticsBlock, indexRegionPosition));
    struct Case {
        uint64_t cut;
        uint64_t firstBad;
    } cases[] = {
        {containers[1] + 100, containers[1]},  // inside a payload
        {containers[2] + 10, containers[2]},   // inside a container header
        {containers[2], containers[2]},        // on a container boundary
        {indexStart, indexStart},              // the index and comments lost
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.cut));
        WalkResult r = WalkBytes(cut);
        ASSERT_FALSE(r.Intact()) << "cut at " << c.cut;
        EXPECT_EQ(r.problems.front().offset, c.firstBad) << "cut at " << c.cut;
        EXPECT_LE(r.intactUpTo, c.cut);
    }
    std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 3);
    WalkResult r = WalkBytes(shorter);
    ASSERT_FALSE(r.Intact());
    EXPECT_GT(r.problems.front().offset, indexStart);  // a few bytes short: in the comment region
}

TEST_F(WalkTest, AFlippedByteNamesItsContainer) {
    std::vector<uint8_t> bytes = WriteClosed(m_dir, 6);
    std::vector<uint64_t> containers = DataContainers(bytes);
    std::vector<uint8_t> flipped = bytes;
    flipped[containers[1] + 1000] ^= 0x10;
    WalkResult r = WalkBytes(flipped);
    ASSERT_FALSE(r.Intact());
    EXPECT_EQ(r.problems.front().offset, containers[1]);
    EXPECT_EQ(r.intactUpTo, containers[1]);
    EXPECT_TRUE(r.closed);
}

TEST_F(WalkTest, AFlippedObjectHeaderGivesItsPayloadOffset) {
    std::vector<uint8_t> bytes = WriteClosed(m_dir, 0);
    std::vector<uint64_t> containers = DataContainers(bytes);
    // Stored payload: the first marker (57 bytes and 1 of padding), then frames.
    uint32_t objectAt = 58 + 5 * kFrameSize;
    bytes[containers[0] + sizeof(KTContainerHeader) + objectAt] ^= 0x01;
    WalkResult r = WalkBytes(bytes);
    ASSERT_FALSE(r.Intact());
    EXPECT_EQ(r.problems.front().offset, containers[0]);
    ASSERT_TRUE(r.problems.front().payloadOffset.has_value());
    EXPECT_EQ(*r.problems.front().payloadOffset, objectAt);
}

TEST_F(WalkTest, StatisticsThatDisagreeWithTheFileAreDamage) {
    std::vector<uint8_t> bytes = WriteClosed(m_dir, 6);
    struct Case {
        size_t offset;
        uint8_t value;
    } cases[] = {
        {offsetof(KTFileStatisticsBlock, objectCount), 0x55},
        {offsetof(KTFileStatisticsBlock, fileSize) + 3, 0x01},
        {offsetof(KTFileStatisticsBlock, compressionLevel), 12},
        {offsetof(KTFileStatisticsBlock, indexRegionPosition) + 7, 0xFF},  // a position near 2^64
        {offsetof(KTFileStatisticsBlock, indexRegionSize) + 3, 0x80},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> changed = bytes;
        changed[c.offset] = c.value;
        WalkResult r = WalkBytes(changed);
        ASSERT_FALSE(r.Intact()) << "byte " << c.offset;
        EXPECT_LE(r.problems.front().offset, c.offset < 16 ? c.offset : bytes.size()) << "byte " << c.offset;
    }
}

TEST_F(WalkTest, AnIndexEntryThatPointsNowhereIsDamage) {
    std::vector<uint8_t> bytes = WriteClosed(m_dir, 0);
    uint64_t indexStart = Get64(bytes.data() + offsetof(KTFileStatisticsBlock, indexRegionPosition));
    // Stored: container headers, the first index object's 48 bytes, the
    // preamble, then the first entry's time and its container position.
    size_t position = indexStart + sizeof(KTContainerHeader) + KT_INDEX_PAYLOAD_OFFSET +
                      KT_TIME_INDEX_PREAMBLE_SIZE + offsetof(KTTimeIndexEntry, position);
    bytes[position] ^= 0x01;
    WalkResult r = WalkBytes(bytes);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems.front().offset, indexStart);
    EXPECT_NE(r.problems.front().message.find("points to no object"), std::string::npos);
}

TEST_F(WalkTest, ANeverClosedFileSaysHowFarItIsIntact) {
    std::vector<uint8_t> bytes = WriteNeverClosed(m_dir);
    WalkResult r = WalkBytes(bytes);
    EXPECT_FALSE(r.closed);
    ASSERT_EQ(r.problems.size(), 1u) << r.problems.front().message;
    EXPECT_EQ(r.problems.front().offset, bytes.size());
    EXPECT_EQ(r.intactUpTo, bytes.size());
    EXPECT_EQ(r.intactObjects, uint64_t{kFrames + kMarkers + 1});

    std::vector<uint64_t> containers = DataContainers(bytes);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(containers.back() + 50));
    WalkResult c = WalkBytes(cut);
    EXPECT_FALSE(c.closed);
    ASSERT_FALSE(c.Intact());
    EXPECT_EQ(c.problems.front().offset, containers.back());
    EXPECT_EQ(c.intactUpTo, containers.back());
}

// Every cut and every flipped byte of a small file is walked to its end
// without reading outside the bytes (the sanitizer build checks that), and a
// cut file is never reported intact.
TEST_F(WalkTest, EveryCutAndEveryFlipIsWalkedSafely) {
    std::string path = m_dir.Narrow("small.log");
    HANDLE file = KTCreateFile(path.c_str(), KT_ACCESS_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    for (uint32_t i = 0; i < 20; ++i) {
        Frame frame{};
        frame.header = ObjectHeader32{KT_OBJECT_SIGNATURE, 32, 1, kFrameSize, 1, KT_TIME_UNIT_NANOS, 0, 0, i};
        ASSERT_TRUE(KTWriteObject(file, reinterpret_cast<ObjectHeader*>(&frame)));
        ASSERT_TRUE(KTFlushFileBuffers(file, KT_FLUSH_CONTAINER));  // many small containers
    }
    ASSERT_TRUE(KTCloseHandle(file));
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    for (size_t length = 0; length < bytes.size(); ++length) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(WalkBytes(cut).Intact()) << "cut at " << length;
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::vector<uint8_t> flipped = bytes;
        flipped[at] ^= 0xA5;
        WalkResult r = WalkBytes(flipped);
        EXPECT_LE(r.intactUpTo, flipped.size());
    }
}

// The payload offset of the first object of type in the stored (level 0)
// container at offset container.
uint32_t FirstOfType(const std::vector<uint8_t>& bytes, uint64_t container, uint32_t type) {
    const uint8_t* payload = bytes.data() + container + sizeof(KTContainerHeader);
    uint32_t size = Get32(bytes.data() + container + offsetof(ObjectHeader, objectSize)) - 32;
    for (uint32_t at = 0; at + 16 <= size;) {
        uint32_t objectSize = Get32(payload + at + offsetof(ObjectHeader, objectSize));
        uint32_t objectType = Get32(payload + at + offsetof(ObjectHeader, objectType));
        if (objectType == type) return at;
        at += objectSize + (KT_OBJECT_TYPE_IS_PADDED(objectType) ? objectSize % 4 : 0);
    }
    ADD_FAILURE() << "no object of type " << type;
    return 0;
}

void Put(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[static_cast<size_t>(at) + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Damage the reader would read otherwise than a walk by objectSize: member
// lengths that end elsewhere than the object, a size below the fixed part,
// a container header of another size than the writer's.
TEST_F(WalkTest, WhatTheReaderWouldMisreadIsDamage) {
    const std::vector<uint8_t> bytes = WriteClosed(m_dir, 0);
    std::vector<uint64_t> containers = DataContainers(bytes);
    const uint64_t payload = containers[0] + sizeof(KTContainerHeader);
    const uint32_t marker = FirstOfType(bytes, containers[0], 6);
    struct Case {
        const char* name;
        uint64_t at;
        uint32_t value;
        size_t width;
        uint64_t container;
        std::optional<uint32_t> payloadOffset;
    } cases[] = {
        {"a member one byte longer", payload + marker + offsetof(ObjectType6, length32), 7, 4, containers[0], marker},
        {"a member one byte shorter", payload + marker + offsetof(ObjectType6, length32), 5, 4, containers[0], marker},
        {"members far beyond the object", payload + marker + offsetof(ObjectType6, length36), 0x10003, 4,
         containers[0], marker},
        {"a size below the fixed part", payload + marker + offsetof(ObjectHeader, objectSize), 44, 4, containers[0],
         marker},
        {"a container header of 20 bytes", containers[1] + offsetof(ObjectHeader, headerSize), 20, 2, containers[1],
         std::nullopt},
        {"a container header of 24 bytes", containers[1] + offsetof(ObjectHeader, headerSize), 24, 2, containers[1],
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = bytes;
        Put(damaged, c.at, c.value, c.width);
        WalkResult r = WalkBytes(damaged);
        ASSERT_FALSE(r.Intact());
        EXPECT_EQ(r.problems.front().offset, c.container);
        EXPECT_EQ(r.problems.front().payloadOffset, c.payloadOffset);
        std::string path = m_dir.Narrow("misread.log");
        test::WriteWholeFile(path, damaged);
        EXPECT_FALSE(VerifyFile(path).Intact());
    }
}

// A size that no container to come can hold is said where the object
// starts, and the walk does not gather the rest of the region for it.
TEST_F(WalkTest, AnObjectLargerThanTheRestOfItsRegionIsDamageWhereItStarts) {
    std::vector<uint8_t> bytes = WriteClosed(m_dir, 0);
    std::vector<uint64_t> containers = DataContainers(bytes);
    const uint32_t frame = FirstOfType(bytes, containers[0], 1);
    Put(bytes, containers[0] + sizeof(KTContainerHeader) + frame + offsetof(ObjectHeader, objectSize), 0x7FFFFFF0, 4);
    WalkResult r = WalkBytes(bytes);
    ASSERT_FALSE(r.Intact());
    EXPECT_EQ(r.problems.front().offset, containers[0]);
    EXPECT_EQ(r.problems.front().payloadOffset, std::optional<uint32_t>(frame));
    EXPECT_NE(r.problems.front().message.find("more than the rest of the data region holds"), std::string::npos)
        << r.problems.front().message;
}

// A file closed with no data objects holds empty containers; deflated, their
// payload is a zlib stream of nothing.
TEST_F(WalkTest, AFileClosedWithoutDataObjectsIsIntactAtEveryLevel) {
    for (uint32_t level : {0u, 1u, 6u, 9u}) {
        for (bool comments : {false, true}) {
            SCOPED_TRACE("level " + std::to_string(level) + (comments ? ", comments only" : ", empty"));
            std::string path = m_dir.Narrow("empty.log");
            HANDLE file = KTCreateFile(path.c_str(), KT_ACCESS_WRITE);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            ASSERT_TRUE(KTSetWriteOptions(file, level, 0));
            if (comments) {
                ASSERT_TRUE(KTSetCommentAttributeString(file, test::Wide("driver").c_str(), test::Wide("A").c_str()));
            }
            ASSERT_TRUE(KTCloseHandle(file));
            WalkResult r = WalkBytes(ReadWholeFile(path));
            EXPECT_TRUE(r.Intact()) << (r.problems.empty() ? "" : r.problems.front().message);
            EXPECT_EQ(r.countedObjects, 0u);
            EXPECT_EQ(r.commentObjects, comments ? 1u : 0u);
            WalkResult verified = VerifyFile(path);
            EXPECT_TRUE(verified.Intact()) << (verified.problems.empty() ? "" : verified.problems.front().message);
        }
    }
}

// The library's reading beside the walk: every object it reads must be the
// one the walk found, and nothing may follow the last.
TEST_F(WalkTest, TheLibraryCheckNamesEachDisagreement) {
    std::string path = m_dir.Narrow("checked.log");
    test::WriteWholeFile(path, WriteClosed(m_dir, 6));
    {
        LibraryCheck library(path);
        EXPECT_EQ(library.Next({0, 0, 1, kFrameSize, 32}), std::nullopt);  // the first frame
        // The second object is the first marker: two texts of 6 and 3 bytes.
        std::optional<std::string> other = library.Next({0, 0, 1, kFrameSize, 32});
        ASSERT_TRUE(other.has_value());
        EXPECT_NE(other->find("type 6, size 57"), std::string::npos) << *other;
        EXPECT_TRUE(library.AtEnd().has_value());  // thousands of objects are left
        EXPECT_EQ(library.ObjectsRead(), 2u);
    }
    std::string text = m_dir.Narrow("text.log");
    test::WriteWholeFile(text, std::vector<uint8_t>(300, 'x'));
    LibraryCheck none(text);
    EXPECT_EQ(none.AtEnd(), std::optional<std::string>("the library cannot open the file"));
}

TEST_F(WalkTest, BytesThatAreNoLogFileAreOneProblemAtZero) {
    for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{'L', 'O', 'G'},
                                       std::vector<uint8_t>(200, 'x')}) {
        WalkResult r = WalkBytes(bytes);
        EXPECT_FALSE(r.blockValid);
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_EQ(r.problems.front().offset, 0u);
    }
}

}  // namespace
}  // namespace orvek::cli
