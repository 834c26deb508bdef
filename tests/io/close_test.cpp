// Closing a written file: the last container, the index and comment regions
// and the final statistics block; the release rules when the stream fails.
#include <gtest/gtest.h>

#include "fakes/log_files.h"
#include "fakes/temp_files.h"
#include "io/write_hot_path.h"

namespace orvek::test {
namespace {

BOOL Write(LogFile& file, Bytes object) {
    return file->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true);
}

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = ms;
    return t;
}

// An index object of the close: the file's last flags and time, n payload bytes.
Bytes IndexObject(uint16_t version, const Bytes& payload) {
    Bytes object(48, 0);
    Put32(object, 0, 0x4A424F4Cu);
    Put16(object, 4, 32);
    Put16(object, 6, 1);
    Put32(object, 8, static_cast<uint32_t>(48 + payload.size()));
    Put32(object, 12, 115);
    Put16(object, 22, version);
    Put16(object, 46, static_cast<uint16_t>(payload.size()));
    object.insert(object.end(), payload.begin(), payload.end());
    return object;
}

TEST(Close, NewFileWithoutObjectsIsExactlyTheFourRegions) {
    LogFile file = LogFile::Writer();
    ASSERT_TRUE(file->SetWriteOptions(0, 0));
    ASSERT_TRUE(file.Close());

    Bytes timeIndexPreamble(8, 0);
    Put16(timeIndexPreamble, 0, 8);
    Put16(timeIndexPreamble, 2, 24);
    Put32(timeIndexPreamble, 4, 1000);
    Bytes directoryPreamble(12, 0);
    Put32(directoryPreamble, 0, 12);
    Put32(directoryPreamble, 8, 16);
    Bytes dataRegion = StoredContainer({});
    Bytes indexRegion =
        StoredContainer(Concat({IndexObject(0, timeIndexPreamble), IndexObject(1, directoryPreamble)}));
    Bytes commentRegion = StoredContainer({});

    Bytes block = StatisticsBlock(144, 5020100, 0);
    const uint64_t total = 144 + dataRegion.size() + indexRegion.size() + commentRegion.size();
    Put64(block, 16, total);  // fileSize
    Put64(block, 24, total);  // uncompressedSize: stored containers count the same
    Put64(block, 72, 144 + dataRegion.size());
    Put32(block, 80, static_cast<uint32_t>(indexRegion.size()));
    Put32(block, 84, static_cast<uint32_t>(commentRegion.size()));

    EXPECT_EQ(file.Contents(), Concat({block, dataRegion, indexRegion, commentRegion}));
}

TEST(Close, WithoutStoredIndexTheCommentRegionFollowsTheData) {
    LogFile file = LogFile::Writer();
    file->SetWriteOptions(0, 0);
    file->SetStoreIndex(false);
    ASSERT_TRUE(file.Close());
    Bytes bytes = file.Contents();
    EXPECT_EQ(Get64(bytes, 72), 144u + 32);
    EXPECT_EQ(Get32(bytes, 80), 0u);
    EXPECT_EQ(Get32(bytes, 84), 32u);
    EXPECT_EQ(bytes.size(), 144u + 32 + 32);
}

TEST(Close, StoresTheFinalCountsAndSizes) {
    LogFile file = LogFile::Writer();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Write(file, GenericObject(1, 48, static_cast<uint64_t>(i), 2)));
    ASSERT_TRUE(file.Close());
    Bytes bytes = file.Contents();
    EXPECT_EQ(Get64(bytes, 16), bytes.size());  // fileSize
    EXPECT_EQ(Get32(bytes, 32), 5u);            // objectCount
    // The block, the headers of the data, index and comment containers, five
    // objects and the two index objects.
    EXPECT_EQ(Get64(bytes, 24), 144u + 3 * 32 + 5 * 48 + 56 + 60);
    EXPECT_EQ(bytes[13], 6u);
}

TEST(Close, LastObjectTimeIsTheStartPlusTheLastCountedTimestamp) {
    struct Case {
        const char* what;
        bool startSet;
        uint32_t flags;
        uint64_t timestamp;
        SYSTEMTIME expected;
    };
    const SYSTEMTIME start = Time(2026, 12, 22, 10, 0, 0, 0);
    SYSTEMTIME later = Time(2026, 12, 22, 10, 0, 1, 500);
    later.wDayOfWeek = 2;  // a Tuesday, computed on the way out
    SYSTEMTIME same = start;
    same.wDayOfWeek = 2;
    const Case cases[] = {
        {"nanoseconds", true, 2, 1500000000u, later},
        {"10 microseconds", true, 1, 150000u, later},
        {"both unit bits count as 10 microseconds", true, 3, 150000u, later},
        {"no unit", true, 0, 1500000000u, same},
        {"start never set", false, 2, 1500000000u, SYSTEMTIME{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogFile file = LogFile::Writer();
        if (c.startSet) {
            ASSERT_TRUE(file->SetMeasurementStartTime(&start));
        }
        ASSERT_TRUE(Write(file, GenericObject(1, 48, c.timestamp, c.flags)));
        ASSERT_TRUE(Write(file, GenericObject(115, 48, 99999999999u, 2)));  // not counted: no effect
        ASSERT_TRUE(file.Close());
        Bytes bytes = file.Contents();
        const uint16_t expected[8] = {c.expected.wYear, c.expected.wMonth,  c.expected.wDayOfWeek,
                                      c.expected.wDay,  c.expected.wHour,   c.expected.wMinute,
                                      c.expected.wSecond, c.expected.wMilliseconds};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(Get16(bytes, 56 + 2 * static_cast<size_t>(i)), expected[i]) << i;
    }
}

TEST(Close, LastObjectTimeComesFromEveryHeaderThatHoldsATimeOnEitherWritePath) {
    struct Case {
        uint16_t headerSize;
        bool fastPath;  // the export's shortcut into the container, else WriteObjectInternal
        bool timed;     // whether the header holds a time that counts
    } cases[] = {
        {32, true, true}, {32, false, true}, {40, true, true}, {40, false, true}, {16, true, false}, {16, false, false},
    };
    const SYSTEMTIME start = Time(2026, 12, 22, 10, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.headerSize << (c.fastPath ? " fast" : " general"));
        LogFile file = LogFile::Writer();
        ASSERT_TRUE(file->SetMeasurementStartTime(&start));
        Bytes object = GenericObject(1, 64, 1500000000u, 2);  // 1.5 s in nanoseconds
        Put16(object, 4, c.headerSize);
        auto* header = reinterpret_cast<ObjectHeader*>(object.data());
        ASSERT_TRUE(c.fastPath ? file->WriteInContainer(header) : file->WriteObjectInternal(header, true) != 0);
        ASSERT_TRUE(file.Close());
        Bytes bytes = file.Contents();
        EXPECT_EQ(Get16(bytes, 56 + 12), c.timed ? 1 : 0);    // seconds of lastObjectTime
        EXPECT_EQ(Get16(bytes, 56 + 14), c.timed ? 500 : 0);  // milliseconds
    }
}

TEST(Close, FailedPositionQueryKeepsTheHandleOpenForAnotherTry) {
    LogFile file = LogFile::Writer();
    ASSERT_TRUE(Write(file, GenericObject(1, 48)));
    // The first seek of the close refreshes the position after the last
    // container; the second asks where the index region begins.
    file.Stream().FailAt(MemoryStream::kSeek, file.Stream().Calls(MemoryStream::kSeek) + 2);
    EXPECT_FALSE(file.Close());
    ASSERT_TRUE(file.Opened());
    ASSERT_NE(file->Stream(), nullptr);
    EXPECT_TRUE(file.Close());
    Bytes bytes = file.Contents();
    EXPECT_EQ(Get64(bytes, 16), bytes.size());
    EXPECT_EQ(Get32(bytes, 32), 1u);
}

TEST(Close, FailedBlockWriteKeepsTheHandleAndTheRetryFinishesTheFile) {
    LogFile file = LogFile::Writer();
    ASSERT_TRUE(Write(file, GenericObject(1, 48)));
    file.Stream().FailAt(MemoryStream::kSeek, file.Stream().Calls(MemoryStream::kSeek) + 7);  // the seek to 0
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.Stream().References(), 2);  // the file still holds its stream
    EXPECT_EQ(Get64(file.Contents(), 16), 0u);  // the creation block stayed
    EXPECT_TRUE(file.Close());
    Bytes bytes = file.Contents();
    EXPECT_EQ(Get64(bytes, 16), bytes.size());
    EXPECT_EQ(Get32(bytes, 32), 1u);
}

// Objects in a stored container and in the cache, an attribute, an index of
// two entries: every region of the close has something to write.
LogFile WriterReadyToClose() {
    LogFile file = LogFile::Writer();
    SYSTEMTIME start = Time(2026, 12, 25, 9, 0, 0, 0);
    file->SetMeasurementStartTime(&start);
    for (uint64_t i = 0; i < 2500; ++i) {
        EXPECT_TRUE(Write(file, GenericObject(1, 64, i, 2)));
        if (i == 1200) {
            EXPECT_TRUE(file->FlushBuffers(1));
        }
    }
    file->CommentAttributes()[Wide("Note")] = CommentEntry{Wide("kept"), true};
    return file;
}

TEST(Close, EveryFailingStreamCallOfTheCloseKeepsTheHandleUntilARetryStoresEverything) {
    Bytes clean;
    int closeCalls = 0;
    {
        LogFile file = WriterReadyToClose();
        const int before = file.Stream().AllCalls();
        ASSERT_TRUE(file.Close());
        clean = file.Contents();
        closeCalls = file.Stream().AllCalls() - before;
    }
    ASSERT_GT(closeCalls, 8);
    for (int n = 1; n <= closeCalls; ++n) {
        LogFile file = WriterReadyToClose();
        file.Stream().FailAtAnyOperation(file.Stream().AllCalls() + n);
        if (!file.Close()) {
            // Nothing was let go: the retry finds the cached objects and the
            // place where the data ends.
            ASSERT_EQ(file.Stream().References(), 2) << "call " << n;
            ASSERT_TRUE(file.Close()) << "call " << n;
        }
        EXPECT_EQ(file.Contents(), clean) << "call " << n;
    }
}

TEST(Close, FailedFlushStoresOnlyTheFlushedCount) {
    LogFile file = LogFile::Writer();
    file->SetStoreIndex(false);
    ASSERT_TRUE(Write(file, GenericObject(1, 48)));
    ASSERT_TRUE(file->FlushBuffers(1));
    ASSERT_TRUE(Write(file, GenericObject(1, 48)));
    // Every container write of the close fails; only the block is written.
    const int writes = file.Stream().Calls(MemoryStream::kWrite);
    file.Stream().FailAt(MemoryStream::kWrite, writes + 1, true);
    EXPECT_FALSE(file.Close());
    // Nothing got through, not even the block: the stored count is still the
    // creation block's, and the file holds the first container.
    Bytes bytes = file.Contents();
    EXPECT_EQ(Get32(bytes, 32), 0u);
    EXPECT_EQ(ParseContainers(bytes).size(), 1u);
}

}  // namespace
}  // namespace orvek::test
