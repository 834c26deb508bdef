// Reading through the library where a file is damaged: a size that claims
// more than the file holds is refused before memory is taken for it, and
// the end of the reading says where and why it came.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "fakes/temp_files.h"
#include "file_walk.h"
#include "library_check.h"
#include "log_file.h"
#include "orvek/format.h"
#include "read_end.h"

namespace orvek::cli {
namespace {

constexpr uint32_t kFrameSize = 48;
constexpr uint32_t kFrames = 4000;  // two containers at level 0

// A level-0 file of frames; the payload of its first container starts at
// KT_BLOCK_SIZE + 32, one frame every 48 bytes.
std::string WriteFrames(const test::TempDir& dir) {
    std::string path = dir.Narrow("frames.log");
    LogFile file(path, KT_ACCESS_WRITE);
    KTSetWriteOptions(file.Handle(), 0, 0);
    for (uint32_t i = 0; i < kFrames; ++i) {
        struct {
            ObjectHeader32 header;
            uint8_t body[16];
        } frame{{KT_OBJECT_SIGNATURE, 32, 1, kFrameSize, 1, KT_TIME_UNIT_NANOS, 0, 0, i}, {static_cast<uint8_t>(i)}};
        file.Write(reinterpret_cast<ObjectHeader*>(&frame));
    }
    file.Close();
    return path;
}

struct Reading {
    uint64_t objects = 0;
    ReadStop stop = ReadStop::None;
    std::optional<std::string> why;
};

Reading ReadAll(const std::string& path) {
    Reading reading;
    LogFile file(path, KT_ACCESS_READ);
    while (file.Next() != nullptr) ++reading.objects;
    reading.stop = file.Stopped();
    reading.why = WhyReadingEnded(file, reading.objects, true);
    return reading;
}

TEST(ReadEnd, TheEndOfAWholeFileIsNoProblem) {
    test::TempDir dir;
    Reading reading = ReadAll(WriteFrames(dir));
    EXPECT_GT(reading.objects, kFrames);  // the frames and the index and comment objects
    EXPECT_EQ(reading.stop, ReadStop::NoObject);
    EXPECT_EQ(reading.why, std::nullopt);
}

TEST(ReadEnd, DamageStopsTheReadingWithWhereAndWhy) {
    test::TempDir dir;
    const std::string path = WriteFrames(dir);
    const std::vector<uint8_t> good = test::ReadWholeFile(path);
    const size_t tenth = KT_BLOCK_SIZE + sizeof(KTContainerHeader) + 9 * kFrameSize;
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        ReadStop stop;
        const char* said;
    } cases[] = {
        // 2 GiB of a frame: the 32-bit tool could not even take the buffer.
        {"a size of 2 GiB", tenth + offsetof(ObjectHeader, objectSize), 0x7FFFFFF0u, ReadStop::TooLarge,
         "claims 2147483632 bytes, more than the file's containers hold"},
        {"a size a little too large", tenth + offsetof(ObjectHeader, objectSize), 3 * 131072, ReadStop::Unreadable,
         "cannot read the next one (type 1, size 393216)"},
        {"a broken signature", tenth, 0x4A424F4D, ReadStop::NoObject, "no object header where the next object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.at, &c.value, sizeof c.value);
        test::WriteWholeFile(path, bytes);
        Reading reading = ReadAll(path);
        EXPECT_EQ(reading.objects, 9u);
        EXPECT_EQ(reading.stop, c.stop);
        ASSERT_TRUE(reading.why.has_value());
        EXPECT_NE(reading.why->find("reading stops after object 9: "), std::string::npos) << *reading.why;
        EXPECT_NE(reading.why->find(c.said), std::string::npos) << *reading.why;
    }
}

// verify's second opinion where the library stops behind the objects the
// walk met: an object it cannot read there is a problem, not the end.
TEST(ReadEnd, VerifySeesAnObjectTheLibraryCannotReadBehindTheWalkedOnes) {
    test::TempDir dir;
    const std::string path = WriteFrames(dir);
    std::vector<StoredObject> walked;
    WalkFile(path, {}, [&](const StoredObject& object) -> std::optional<std::string> {
        walked.push_back(object);
        return std::nullopt;
    });
    ASSERT_GT(walked.size(), 9u);
    std::vector<uint8_t> bytes = test::ReadWholeFile(path);
    const uint32_t tooLarge = 3 * 131072;  // more than one container, less than the file holds
    std::memcpy(bytes.data() + KT_BLOCK_SIZE + sizeof(KTContainerHeader) + 9 * kFrameSize +
                    offsetof(ObjectHeader, objectSize),
                &tooLarge, sizeof tooLarge);
    test::WriteWholeFile(path, bytes);

    LibraryCheck library(path);
    for (size_t i = 0; i < 9; ++i) ASSERT_EQ(library.Next(walked[i]), std::nullopt) << i;
    std::optional<std::string> atEnd = library.AtEnd();
    ASSERT_TRUE(atEnd.has_value());
    EXPECT_NE(atEnd->find("the library cannot read the object here (type 1"), std::string::npos) << *atEnd;
}

// A buffer that grew for a large object serves the smaller ones after it,
// and the read fills an object's own bytes, not the whole buffer.
TEST(ReadEnd, TheObjectBufferIsReusedAndOnlyTheObjectIsFilled) {
    test::TempDir dir;
    std::string path = dir.Narrow("sizes.log");
    {
        LogFile file(path, KT_ACCESS_WRITE);
        std::vector<uint8_t> raw(5000, 0xEE);
        ObjectHeader base{KT_OBJECT_SIGNATURE, 16, 1, static_cast<uint32_t>(raw.size()), 200};
        std::memcpy(raw.data(), &base, sizeof base);
        file.Write(reinterpret_cast<ObjectHeader*>(raw.data()));
        base.objectSize = 100;
        std::memcpy(raw.data(), &base, sizeof base);
        file.Write(reinterpret_cast<ObjectHeader*>(raw.data()));
        file.Close();
    }
    LogFile file(path, KT_ACCESS_READ);
    ObjectBuffer* large = file.Next();
    ASSERT_NE(large, nullptr);
    const uint8_t* where = large->Bytes();
    ObjectBuffer* small = file.Next();
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->Bytes(), where);
    EXPECT_EQ(small->Header()->objectSize, 100u);
    EXPECT_EQ(small->Bytes()[4000], 0xEE);  // the large object's byte: nothing cleared it
}

}  // namespace
}  // namespace orvek::cli
