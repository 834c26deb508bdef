// The exports as a host sees them, through the shared library.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fakes/handle_exports.h"
#include "fakes/temp_files.h"
#include "orvek/orvek.h"

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using orvek::test::ReadWholeFile;
using orvek::test::TempDir;

// Reads four bytes, lowest first, so the check does not depend on the host's byte order. at()
// throws when the file is shorter than o + 4, which fails the test instead of reading past the
// end.
uint32_t Get32(const Bytes& b, size_t o) {
    return static_cast<uint32_t>(b.at(o)) | (static_cast<uint32_t>(b.at(o + 1)) << 8) |
           (static_cast<uint32_t>(b.at(o + 2)) << 16) | (static_cast<uint32_t>(b.at(o + 3)) << 24);
}

// Sets the size field before the call, as each caller of the statistics exports here does. A
// refusal is recorded as a failure, but the test goes on with what the structure then holds.
FileStatistics StatisticsOf(HANDLE file) {
    FileStatistics s;
    std::memset(&s, 0, sizeof s);
    s.size = sizeof s;
    EXPECT_TRUE(KTGetFileStatistics(file, &s));
    return s;
}

TEST(Handles, EveryExportRefusesInvalidHandles) {
    // Foreign objects: readable memory whose tag is not ours, and memory
    // that holds our tag wherever a tag could lie.
    alignas(16) static uint8_t foreign[512] = {};
    alignas(16) static uint32_t tagged[128];
    for (uint32_t& word : tagged) word = 0x01234567u;
    // Handles that were open and are closed, of each mode. All three are
    // open at once, so that their values differ.
    TempDir folder;
    HANDLE stored = KTCreateFile(folder.Narrow("stored.log").c_str(), GENERIC_WRITE);
    ASSERT_TRUE(KTCloseHandle(stored));
    HANDLE writer = KTCreateFile(folder.Narrow("written.log").c_str(), GENERIC_WRITE);
    HANDLE reader = KTCreateFile(folder.Narrow("stored.log").c_str(), GENERIC_READ);
    HANDLE updater = KTCreateFile(folder.Narrow("stored.log").c_str(), GENERIC_READ | GENERIC_WRITE);
    for (HANDLE handle : {writer, reader, updater}) ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    for (HANDLE handle : {writer, reader, updater}) ASSERT_TRUE(KTCloseHandle(handle));
    const std::vector<orvek::test::HandleExport> exports = orvek::test::HandleExports();
    // Closed handles meet KTCloseHandle first: closed twice, as a host that
    // retries a close would. Under AddressSanitizer none of this reads the
    // freed file objects.
    for (HANDLE handle : {HANDLE(nullptr), INVALID_HANDLE_VALUE, HANDLE(foreign), HANDLE(tagged), writer, reader,
                          updater, HANDLE(tagged + 1)}) {
        for (const auto& [name, call] : exports) EXPECT_EQ(call(handle), 0) << name << " with " << handle;
    }
}

TEST(Create, RefusesWhatCannotBeOpened) {
    TempDir folder;
    EXPECT_EQ(KTCreateFileW(nullptr, GENERIC_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(KTCreateFile(nullptr, GENERIC_WRITE), INVALID_HANDLE_VALUE);
    // Only GENERIC_WRITE alone creates a file. Reading and updating both need one that exists, so
    // a missing name fails for them.
    EXPECT_EQ(KTCreateFileW(folder.WidePath("missing").c_str(), GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(KTCreateFile(folder.Narrow("missing").c_str(), GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE);
    // An access value of 0 must be refused before the file system is touched; the check after it
    // makes sure that no empty file was left behind.
    EXPECT_EQ(KTCreateFileW(folder.WidePath("any").c_str(), 0), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("any")));

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so its 40 bytes are there when the log is opened. The file can be opened as such; it
    // is refused for its content.
    std::ofstream(folder.Path("foreign"), std::ios::binary) << "MZ this is no log file at all, not a bit";
    EXPECT_EQ(KTCreateFile(folder.Narrow("foreign").c_str(), GENERIC_READ), INVALID_HANDLE_VALUE);
}

TEST(Create, NewFileIsExactlyTheStatisticsBlock) {
    TempDir folder;
    HANDLE file = KTCreateFileW(folder.WidePath("new.log").c_str(), GENERIC_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A host tests for INVALID_HANDLE_VALUE only, so a null handle would pass as a success.
    ASSERT_NE(file, nullptr);
    Bytes expected(144, 0);
    // The numbers are stored lowest byte first: C4 99 4C 00 is 0x004C99C4, which is 5020100.
    // Everything after these 14 bytes stays zero in the expected block.
    const uint8_t head[] = {'L', 'O', 'G', 'G', 144, 0, 0, 0, 0xC4, 0x99, 0x4C, 0x00, 0, 6};  // 5020100, level 6
    std::memcpy(expected.data(), head, sizeof head);
    // The block is written straight to the stream; a second handle reads it
    // while the first is still open.
    HANDLE reader = KTCreateFileW(folder.WidePath("new.log").c_str(), GENERIC_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(KTCloseHandle(reader));
    KTCloseHandle(file);
    Bytes closed = ReadWholeFile(folder.Path("new.log"));
    // A close may add to the file, so only the lower bound is checked here. The exact comparison
    // is made below, on a file that is flushed but still open.
    ASSERT_GE(closed.size(), 144u);

    HANDLE again = KTCreateFile(folder.Narrow("again.log").c_str(), GENERIC_WRITE);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    // Only the runtime's buffer stands between the block and the disk until
    // the stream is flushed: commit it to look.
    ASSERT_TRUE(KTFlushFileBuffers(again, 2));
    EXPECT_EQ(ReadWholeFile(folder.Path("again.log")), expected);
    KTCloseHandle(again);
}

TEST(Create, EmptyProviderMeansThePlainFileAndOthersAreRefused) {
    TempDir folder;
    const WCHAR empty[] = {0};
    HANDLE file = KTCreateFileExW(folder.WidePath("a.log").c_str(), GENERIC_WRITE, empty, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(KTCloseHandle(file));
    // A provider argument without a provider does not make the open fail.
    file = KTCreateFileEx(folder.Narrow("b.log").c_str(), GENERIC_WRITE, "", "ignored");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(KTCloseHandle(file));
    // A provider that is named but cannot be had is an error; the open does not fall back to the
    // plain file.
    EXPECT_EQ(KTCreateFileEx(folder.Narrow("c.log").c_str(), GENERIC_WRITE, "Vendor.Provider.1", nullptr),
              INVALID_HANDLE_VALUE);
}

TEST(Create, FlushRefusesUnknownFlags) {
    TempDir folder;
    HANDLE file = KTCreateFile(folder.Narrow("f.log").c_str(), GENERIC_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // 4 is the first bit above the flags 1 and 2 that other tests pass, and 0x80000000 is the
    // highest one. A flush without flags is accepted.
    EXPECT_FALSE(KTFlushFileBuffers(file, 4));
    EXPECT_FALSE(KTFlushFileBuffers(file, 0x80000000u));
    EXPECT_TRUE(KTFlushFileBuffers(file, 0));
    KTCloseHandle(file);
}

TEST(Objects, WrittenObjectsComeBackAndOnlyWritersTakeThem) {
    TempDir folder;
    const std::string path = folder.Narrow("objects.log");
    // The header comes first, so a pointer to the whole struct can be passed as an ObjectHeader
    // pointer; objectSize tells the library how much memory belongs to the object.
    struct Message {
        ObjectHeader32 header;
        uint8_t body[20];
    };
    Message message{};
    message.header = ObjectHeader32{KT_OBJECT_SIGNATURE, 32, 1, sizeof(Message), 1, KT_TIME_UNIT_NANOS, 0, 0, 1500};
    for (int i = 0; i < 20; ++i) message.body[i] = static_cast<uint8_t>(i * 3);

    HANDLE file = KTCreateFile(path.c_str(), GENERIC_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The refused call must leave nothing behind: after reopening, the object count is 3, from the
    // three writes that follow.
    EXPECT_FALSE(KTWriteObject(file, nullptr));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(KTWriteObject(file, reinterpret_cast<ObjectHeader*>(&message)));
    ASSERT_TRUE(KTCloseHandle(file));

    for (DWORD access : {GENERIC_READ, GENERIC_READ | GENERIC_WRITE}) {
        // Taken anew for each access mode. The comparison after the close shows that neither the
        // refused calls nor the close changed a byte, which matters most for the update handle,
        // since it may write to the file.
        Bytes before = ReadWholeFile(path);
        HANDLE other = KTCreateFile(path.c_str(), access);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        // A reader's stream cannot take objects, and an update handle would
        // write containers over the objects that are there.
        EXPECT_FALSE(KTWriteObject(other, reinterpret_cast<ObjectHeader*>(&message)));
        EXPECT_FALSE(KTSetApplication(other, 1, 1, 1, 1));
        EXPECT_TRUE(KTCloseHandle(other));
        EXPECT_EQ(ReadWholeFile(path), before);
    }

    HANDLE reader = KTCreateFile(path.c_str(), GENERIC_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The objects that the close itself adds to the file are not part of this count.
    EXPECT_EQ(StatisticsOf(reader).objectCount, 3u);
    for (int i = 0; i < 3; ++i) {
        Message got{};
        // KTReadObject is handed the header that the peek filled in. The size check between the
        // two calls stops the test before an object of another size could be read into this
        // struct.
        ASSERT_TRUE(KTPeekObject(reader, reinterpret_cast<ObjectHeader*>(&got)));
        ASSERT_EQ(got.header.objectSize, sizeof(Message));
        ASSERT_TRUE(KTReadObject(reader, reinterpret_cast<ObjectHeader*>(&got)));
        EXPECT_EQ(std::memcmp(&got, &message, sizeof message), 0);
        EXPECT_TRUE(KTFreeObject(reader, reinterpret_cast<ObjectHeader*>(&got)));
    }
    ObjectHeader header{};
    // The loop ends when a peek finds no further object. Every peeked object must be skipped or
    // read, or the loop would not move on.
    while (KTPeekObject(reader, &header)) {
        EXPECT_EQ(header.objectType, 115u);  // the index objects of the close
        ASSERT_TRUE(KTSkipObject(reader, &header));
    }
    // Skipped objects are not counted as read, so the number is still 3 after the loop above.
    EXPECT_EQ(StatisticsOf(reader).objectsRead, 3u);
    EXPECT_TRUE(KTCloseHandle(reader));

    Bytes bytes = ReadWholeFile(path);
    // The same count, taken from the file itself: it lies at byte 32 of the statistics block.
    EXPECT_EQ(Get32(bytes, 32), 3u);
}

// A small object that carries its own number, so that a test can tell by a single read where the
// reader stands.
struct Frame {
    ObjectHeader32 header;
    uint8_t body[16];
};

// Frame i at (i + 1) microseconds, its number in the body.
Frame FrameAt(uint32_t i) {
    Frame frame{};
    // Times are in nanoseconds: frame 0 lies at 1000, frame 14999 at 15000000 and frame 15000 at
    // 15001000.
    frame.header = ObjectHeader32{KT_OBJECT_SIGNATURE, 32, 1, sizeof(Frame), 1, KT_TIME_UNIT_NANOS, 0, 0,
                                  (i + 1) * 1000ull};
    std::memcpy(frame.body, &i, sizeof i);
    return frame;
}

// Peeks, checks the size and reads one frame, then takes its number from the body the way FrameAt
// put it there. UINT32_MAX means that no frame could be read; it cannot be mistaken for a number,
// as the tests write at most 20000 frames.
uint32_t NumberOfNext(HANDLE reader) {
    Frame frame{};
    auto* header = reinterpret_cast<ObjectHeader*>(&frame);
    // The order matters: the size is valid only after a successful peek, and it must match before
    // the read fills the local frame.
    if (!KTPeekObject(reader, header) || header->objectSize != sizeof(Frame) || !KTReadObject(reader, header))
        return UINT32_MAX;
    uint32_t number;
    std::memcpy(&number, frame.body, sizeof number);
    return number;
}

// Counts its calls through userData and asks for a stop on the second. Here 1 means stop and 0
// means go on, the reverse of the metadata callback, where 1 goes on to the next record.
int KTCALLBACK StopAtSecondCall(void* userData, float progress) {
    int* calls = static_cast<int*>(userData);
    EXPECT_GE(progress, 0.0f);
    EXPECT_LE(progress, 1.0f);
    return ++*calls == 2 ? 1 : 0;
}

TEST(Seek, ThroughTheExportsWithTheHostsCallback) {
    TempDir folder;
    const std::string path = folder.Narrow("seek.log");
    HANDLE writer = KTCreateFile(path.c_str(), GENERIC_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    for (uint32_t i = 0; i < 20000; ++i) {
        Frame frame = FrameAt(i);
        ASSERT_TRUE(KTWriteObject(writer, reinterpret_cast<ObjectHeader*>(&frame)));
    }
    DWORD index = 0;
    // A handle opened for writing offers neither a time seek nor restore points, even with objects
    // already written.
    EXPECT_FALSE(KTSeekTime(writer, 0, nullptr, nullptr, 0));
    EXPECT_FALSE(KTSetRestorePoint(writer, &index));
    EXPECT_FALSE(KTClearAllRestorePoints(writer));
    ASSERT_TRUE(KTCloseHandle(writer));

    HANDLE reader = KTCreateFile(path.c_str(), GENERIC_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    int calls = 0;
    // The time lies between frame 14999 at 15000000 and frame 15000 at 15001000, so the first
    // object at or after it, and the next one to be read, is frame 15000.
    ASSERT_TRUE(KTSeekTime(reader, 15000500, &calls, StopAtSecondCall, 60000));
    EXPECT_EQ(calls, 2);  // before and after: a stop on the last call keeps the held object
    // The count has to land between 13901 and 14999: close to the target, but not past it, since
    // frame 15000 has been found and not yet handed out.
    EXPECT_LT(StatisticsOf(reader).objectsRead, 15000u);
    EXPECT_GT(StatisticsOf(reader).objectsRead, 15000u - 1100);
    EXPECT_FALSE(KTSetRestorePoint(reader, nullptr));
    // Set directly after the seek, while the found object is still held. The point must include
    // that object: after two reads, the move leads back to frame 15000 and not to the one behind
    // it.
    ASSERT_TRUE(KTSetRestorePoint(reader, &index));
    EXPECT_EQ(NumberOfNext(reader), 15000u);
    EXPECT_EQ(NumberOfNext(reader), 15001u);
    ASSERT_TRUE(KTMoveToRestorePoint(reader, index));
    EXPECT_EQ(NumberOfNext(reader), 15000u);
    // Only one point was set, so the next index was never given out.
    EXPECT_FALSE(KTMoveToRestorePoint(reader, index + 1));
    EXPECT_TRUE(KTClearAllRestorePoints(reader));
    // The last frame, number 19999, lies at 20000000. One nanosecond later there is nothing to
    // find, and the seek fails.
    EXPECT_FALSE(KTSeekTime(reader, 20000001, nullptr, nullptr, 0));
    EXPECT_TRUE(KTCloseHandle(reader));
}

TEST(Objects, ReadsInsideAPayloadKeepTheReadersBookkeeping) {
    // Peeks and reads of objects inside a payload take a shorter way from
    // the exports; they keep what the general one keeps: objects counted,
    // and a restore point only between objects.
    TempDir folder;
    const std::string path = folder.Narrow("bookkeeping.log");
    HANDLE writer = KTCreateFile(path.c_str(), GENERIC_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    for (uint32_t i = 0; i < 100; ++i) {
        Frame frame = FrameAt(i);
        ASSERT_TRUE(KTWriteObject(writer, reinterpret_cast<ObjectHeader*>(&frame)));
    }
    ASSERT_TRUE(KTCloseHandle(writer));

    HANDLE reader = KTCreateFile(path.c_str(), GENERIC_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Takes frame 0 first, so that the peek below starts inside the payload and not at its
    // beginning.
    EXPECT_EQ(NumberOfNext(reader), 0u);
    Frame frame{};
    auto* header = reinterpret_cast<ObjectHeader*>(&frame);
    ASSERT_TRUE(KTPeekObject(reader, header));
    DWORD index = 0;
    EXPECT_FALSE(KTSetRestorePoint(reader, &index));  // between a peek and its read
    ASSERT_TRUE(KTReadObject(reader, header));
    // Frames 0 and 1 have been read. The peek before the second read adds nothing to the count.
    EXPECT_EQ(StatisticsOf(reader).objectsRead, 2u);
    // With the peeked object read, the reader stands between two objects again and the point is
    // granted. It marks frame 2, which therefore comes back after the move.
    ASSERT_TRUE(KTSetRestorePoint(reader, &index));
    EXPECT_EQ(NumberOfNext(reader), 2u);
    ASSERT_TRUE(KTMoveToRestorePoint(reader, index));
    EXPECT_EQ(NumberOfNext(reader), 2u);
    EXPECT_TRUE(KTCloseHandle(reader));
}

#if !defined(_WIN32)
// A disk that fills up, made with the process's file size limit: writes
// beyond it fail (SIGXFSZ ignored), and raising it again frees the space.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes) {
        // The default action of SIGXFSZ ends the process. When it is ignored, the write call
        // returns an error instead, which is what a full disk looks like to the library. The
        // signal stays ignored after the limit is lifted.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        // Only the soft limit is lowered. The hard limit keeps its old value, so that a process
        // without privileges may raise the soft one again in Lift.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit holds for the whole process, so it must also go when a failed assertion leaves the
    // test early. A second Lift only sets the same saved values again.
    ~FileSizeLimit() { Lift(); }
    void Lift() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

TEST(FullDisk, FailuresAreReportedAndACloseRetriedOnceThereIsRoomStoresEveryObject) {
    TempDir folder;
    const std::string name = folder.Narrow("full.log");
    HANDLE file = KTCreateFile(name.c_str(), GENERIC_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(KTSetWriteOptions(file, 0, 0));
    uint8_t object[64] = {'L', 'O', 'B', 'J', 32, 0, 1, 0, 64, 0, 0, 0, 1};
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(KTWriteObject(file, reinterpret_cast<ObjectHeader*>(object)));

    FileSizeLimit limit(144 + 100);
    // The container is small enough to wait in the runtime's buffer: its
    // failure shows only when the buffer goes to the disk.
    EXPECT_FALSE(KTFlushFileBuffers(file, 1));
    FileStatistics live = StatisticsOf(file);
    EXPECT_EQ(live.fileSize, 144u);  // what the file holds whole
    EXPECT_EQ(live.objectCount, 20u);
    EXPECT_FALSE(KTCloseHandle(file));
    StatisticsOf(file);  // still open: it answers

    limit.Lift();
    EXPECT_TRUE(KTCloseHandle(file));
    FileStatistics gone{};
    gone.size = sizeof gone;
    EXPECT_FALSE(KTGetFileStatistics(file, &gone));
    EXPECT_FALSE(KTCloseHandle(file));

    Bytes bytes = ReadWholeFile(folder.Path("full.log"));
    ASSERT_GE(bytes.size(), 36u);
    EXPECT_EQ(Get32(bytes, 16), bytes.size());  // fileSize (below 4 GiB)
    EXPECT_EQ(Get32(bytes, 32), 20u);           // objectCount
    HANDLE reader = KTCreateFile(name.c_str(), GENERIC_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    int read = 0;
    ObjectHeader header{};
    uint8_t back[64];
    while (KTPeekObject(reader, &header) && header.objectType == 1 && header.objectSize == sizeof back) {
        std::memcpy(back, &header, sizeof header);
        ASSERT_TRUE(KTReadObject(reader, reinterpret_cast<ObjectHeader*>(back)));
        ++read;
    }
    EXPECT_EQ(read, 20);
    EXPECT_TRUE(KTCloseHandle(reader));
}

// Writes count objects of 64 bytes, numbered in their body, at level 6;
// the handle stays open.
HANDLE WriteNumberedObjects(const std::string& name, uint32_t count) {
    HANDLE file = KTCreateFile(name.c_str(), GENERIC_WRITE);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(KTSetWriteOptions(file, 6, 0));
    uint8_t object[64] = {'L', 'O', 'B', 'J', 32, 0, 1, 0, 64, 0, 0, 0, 1};
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(object + 40, &i, sizeof i);
        EXPECT_TRUE(KTWriteObject(file, reinterpret_cast<ObjectHeader*>(object)));
    }
    return file;
}

TEST(FullDisk, ACloseWithWorkersKeepsTheHandleAndItsRetryStoresTheFileWrittenWithout) {
    // Many containers, so that the workers hold some when the close starts;
    // the disk has room for no more than a few bytes of them.
    constexpr uint32_t kObjects = 30000;
    TempDir folder;
    HANDLE alone = WriteNumberedObjects(folder.Narrow("alone.log"), kObjects);
    ASSERT_TRUE(KTCloseHandle(alone));
    const Bytes expected = ReadWholeFile(folder.Path("alone.log"));

    setenv("ORVEK_THREADS", "4", 1);
    HANDLE file = WriteNumberedObjects(folder.Narrow("full.log"), kObjects);
    unsetenv("ORVEK_THREADS");
    FileSizeLimit limit(std::filesystem::file_size(folder.Path("full.log")) + 64);
    EXPECT_FALSE(KTCloseHandle(file));
    StatisticsOf(file);  // still open: it answers
    limit.Lift();
    EXPECT_TRUE(KTCloseHandle(file));
    EXPECT_EQ(ReadWholeFile(folder.Path("full.log")), expected);
}
#endif

}  // namespace
