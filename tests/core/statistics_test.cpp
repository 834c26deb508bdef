// The statistics exports and the flush export in every mode.
#include <gtest/gtest.h>

#include <cstring>

#include "fakes/log_files.h"

namespace orvek::test {
namespace {

TEST(Statistics, NewFileReportsTheBlockItWrote) {
    LogFile file = LogFile::Writer();
    FileStatistics s;
    // The fill makes a field the call leaves alone show up as 0xEE bytes, not as a zero that looks
    // right. The size is set after it, because the call reads from there how much the caller's
    // record can hold.
    std::memset(&s, 0xEE, sizeof s);
    s.size = sizeof s;
    ASSERT_TRUE(file->GetFileStatistics(&s));
    EXPECT_EQ(s.size, 136u);
    EXPECT_EQ(s.fileSize, 144u);
    EXPECT_EQ(s.uncompressedSize, 144u);
    EXPECT_EQ(s.objectCount, 0u);
    EXPECT_EQ(s.measurementStartTime.wYear, 0u);
    EXPECT_EQ(s.lastObjectTime.wYear, 0u);
}

TEST(Statistics, CallerRecordsOfAnySizeGetAPrefix) {
    LogFile file = LogFile::Writer();
    ASSERT_TRUE(file->SetApplication(0x1FF, 2, 3, 4));
    uint8_t record[200];
    for (uint32_t size : {4u, 8u, 200u}) {
        SCOPED_TRACE(size);
        std::memset(record, 0xEE, sizeof record);
        // The first four bytes carry the caller's record size into the call, and they must still
        // hold that value afterwards, even when it is larger than the block.
        std::memcpy(record, &size, 4);
        ASSERT_TRUE(file->GetFileStatistics(reinterpret_cast<FileStatistics*>(record)));
        uint32_t sizeField;
        std::memcpy(&sizeField, record, 4);
        EXPECT_EQ(sizeField, size);
        // At most 136 bytes are filled: size 8 gets bytes 4 to 7, size 200 gets bytes up to 135,
        // and size 4 gets nothing beyond its own size field.
        uint32_t copied = size < 136 ? size : 136;
        if (copied > 4) {
            EXPECT_EQ(record[4], 0xFF);  // the low byte of the application id
            EXPECT_EQ(record[5], 2);
            EXPECT_EQ(record[7], 4);
        }
        // Everything from the end of the copy to the end of the array must keep its mark. With
        // size 4 the loop starts at byte 4, just behind the size field.
        for (uint32_t i = copied > 4 ? copied : 4; i < sizeof record; ++i) ASSERT_EQ(record[i], 0xEE) << i;
    }
}

TEST(Statistics, ApplicationAndStartTimeOnlyWhileWriting) {
    // The third field is the day of the week, so the 22 is the day and the 8 the hour.
    const SYSTEMTIME start{2026, 12, 0, 22, 8, 0, 0, 0};
    LogFile writer = LogFile::Writer();
    EXPECT_TRUE(writer->SetApplication(1, 2, 3, 4));
    EXPECT_TRUE(writer->SetMeasurementStartTime(&start));
    // A null time is refused and the time set before stays, as the year read back next shows.
    EXPECT_FALSE(writer->SetMeasurementStartTime(nullptr));
    EXPECT_EQ(writer->StatisticsBlock().measurementStartTime.wYear, 2026u);
    EXPECT_EQ(writer->Statistics().measurementStartTime.wYear, 0u);  // the live copy stays zero
    EXPECT_EQ(writer->StatisticsBlock().applicationBuild, 4u);

    for (DWORD access : {kAccessRead, kAccessUpdate}) {
        LogFile file = LogFile::Open(StatisticsBlock(), access);
        EXPECT_FALSE(file->SetApplication(1, 2, 3, 4));
        EXPECT_FALSE(file->SetMeasurementStartTime(&start));
        EXPECT_EQ(file->StatisticsBlock().applicationId, 0u);
    }
}

// The argument works as bits: 1 stores a container, 2 commits, 3 does both in that order, and 0
// does nothing yet succeeds.
TEST(Flush, ReportsWhatItDidWhileWriting) {
    LogFile file = LogFile::Writer();
    EXPECT_TRUE(file->FlushFileBuffers(0));
    EXPECT_EQ(file.Contents().size(), 144u);
    EXPECT_TRUE(file->FlushFileBuffers(2));  // commit only
    EXPECT_EQ(file.Stream().Calls(MemoryStream::kCommit), 1);
    EXPECT_TRUE(file->FlushFileBuffers(3));
    // No object was written, so this one container comes from the flush alone.
    EXPECT_EQ(ParseContainers(file.Contents()).size(), 1u);
    EXPECT_EQ(file.Stream().Calls(MemoryStream::kCommit), 2);
    // Counting from the writes made so far, this lets the very next one fail, which is the
    // container's.
    file.Stream().FailAt(MemoryStream::kWrite, file.Stream().Calls(MemoryStream::kWrite) + 1);
    EXPECT_FALSE(file->FlushFileBuffers(3));  // no commit after a failed container
    EXPECT_EQ(file.Stream().Calls(MemoryStream::kCommit), 2);
}

TEST(Flush, WritesNothingOnReadersAndUpdateHandles) {
    Bytes bytes = Concat({StatisticsBlock(), StoredContainer(GenericObject(20, 48)), StoredContainer({})});
    {
        // An update handle would put an empty container over the first data
        // container at offset 144.
        LogFile file = LogFile::Open(bytes, kAccessUpdate);
        EXPECT_FALSE(file->FlushFileBuffers(1));
        EXPECT_FALSE(file->FlushFileBuffers(2));
        // Asking for nothing succeeds on a handle that refuses the other flushes.
        EXPECT_TRUE(file->FlushFileBuffers(0));
        EXPECT_EQ(file.Contents(), bytes);
    }
    {
        // A reader's bookmark must not move: restore points and rewinds use it.
        LogFile file = LogFile::Open(bytes);
        ObjectHeader header{};
        // The peek puts the reader to use first, so that the bookmark compared below is that of a
        // reader at work.
        ASSERT_TRUE(file->PeekObject(&header));
        uint64_t bookmark = file->StreamPosition();
        EXPECT_FALSE(file->FlushFileBuffers(1));
        EXPECT_TRUE(file->FlushFileBuffers(0));
        EXPECT_EQ(file->StreamPosition(), bookmark);
        EXPECT_EQ(file.Contents(), bytes);
    }
}

}  // namespace
}  // namespace orvek::test
