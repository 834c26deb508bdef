// The write path: objects into containers, container framing, flushing and
// the counters of the live statistics.
#include <gtest/gtest.h>

#include <cstring>

#include "fakes/log_files.h"
#include "orvek/objects.h"

namespace orvek::test {
namespace {

// Feeds raw object bytes through WriteObjectInternal into a writer on an in-memory stream, then
// compares the file image, the cache fill and the counters with exact values. Objects pile up in
// the write cache, and a container goes to the stream when a full cache has to take more bytes or
// when FlushBuffers is called. Most tests store at level 0, so sizes add up by hand: a 144-byte
// statistics block, then for each container 32 header bytes and a payload of at most kContainer
// bytes. The last three tests follow the time index, which samples objects while they are written.
constexpr uint32_t kContainer = 131072;

// Takes the object by value because the handler gets a non-const pointer, so a test can still
// compare its own bytes with the file afterwards.
BOOL Write(LogFile& file, Bytes object) {
    return file->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true);
}

// A file written with stored containers, so that every byte is predictable.
LogFile StoredWriter() {
    LogFile file = LogFile::Writer();
    // Level 0 stores payloads as they are, and the second 0 turns off the commit after each
    // object.
    file->SetWriteOptions(0, 0);
    return file;
}

TEST(WritePath, NewFileHoldsOnlyTheStatisticsBlock) {
    LogFile file = LogFile::Writer();
    ASSERT_TRUE(file.Opened());
    Bytes expected = StatisticsBlock();
    EXPECT_EQ(file.Contents(), expected);
    EXPECT_EQ(file->Statistics().fileSize, 144u);
    EXPECT_EQ(file->Statistics().uncompressedSize, 144u);
    EXPECT_EQ(file->StreamPosition(), 144u);
}

TEST(WritePath, StoredContainerOf1001BytesIsPaddedByOneByte) {
    LogFile file = StoredWriter();
    ASSERT_TRUE(Write(file, GenericObject(200, 1001)));
    ASSERT_TRUE(file->FlushBuffers(1));

    Bytes bytes = file.Contents();
    // The container's own size is 32 + 1001 = 1033 and leaves out the padding. One zero byte
    // follows it, so the file ends at 144 + 1034 = 1178; the padding does not round up to a
    // multiple of four.
    ASSERT_EQ(bytes.size(), 144u + 1033u + 1u);
    EXPECT_EQ(Get32(bytes, 144), 0x4A424F4Cu);
    EXPECT_EQ(Get16(bytes, 148), 16u);
    EXPECT_EQ(Get16(bytes, 150), 1u);
    EXPECT_EQ(Get32(bytes, 152), 1033u);
    EXPECT_EQ(Get32(bytes, 156), 10u);
    EXPECT_EQ(Get32(bytes, 160), 0u);  // stored
    EXPECT_EQ(Get32(bytes, 168), 1001u);
    EXPECT_EQ(Bytes(bytes.begin() + 176, bytes.begin() + 176 + 1001), GenericObject(200, 1001));
    EXPECT_EQ(bytes.back(), 0u);
}

TEST(WritePath, LargeRawObjectFillsTwoContainersAndKeepsTheRest) {
    LogFile file = StoredWriter();
    // The object is 262244 bytes long, so one write call has to split it: 131072 + 131072 go out
    // in two containers and 100 bytes stay in the cache.
    const uint32_t size = 2 * kContainer + 100;
    ASSERT_TRUE(Write(file, GenericObject(300, size)));  // the size check holds
    EXPECT_EQ(file->ObjectBytes(), 64u);  // two container headers written during the object
    EXPECT_EQ(file->WriteCache()->Fill(), 100u);

    std::vector<StoredContainerInfo> containers = ParseContainers(file.Contents());
    ASSERT_EQ(containers.size(), 2u);
    for (const StoredContainerInfo& container : containers) {
        EXPECT_EQ(container.unpackedSize, kContainer);
        EXPECT_EQ(container.objectSize, kContainer + 32);
    }
    EXPECT_EQ(file->StreamPosition(), 144u + 2 * (kContainer + 32));
}

TEST(WritePath, FullCacheIsWrittenOnlyWhenTheNextByteArrives) {
    LogFile file = StoredWriter();
    ASSERT_TRUE(Write(file, GenericObject(300, kContainer)));
    // An exactly full cache is still pending, so the stream holds nothing but the block. The
    // 16-byte object below pushes the full container out and then waits in the cache itself.
    EXPECT_EQ(file.Contents().size(), 144u);
    ASSERT_TRUE(Write(file, GenericObject(300, 16)));
    EXPECT_EQ(file.Contents().size(), 144u + 32 + kContainer);
}

TEST(WritePath, SecondFlushWritesAnEmptyContainer) {
    LogFile file = StoredWriter();
    ASSERT_TRUE(Write(file, GenericObject(200, 40)));
    ASSERT_TRUE(file->FlushBuffers(1));
    // A flush does not skip an empty cache. It appends a container that is only its 32-byte
    // header, so each further flush makes the file longer.
    ASSERT_TRUE(file->FlushBuffers(1));
    std::vector<StoredContainerInfo> containers = ParseContainers(file.Contents());
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_EQ(containers[0].unpackedSize, 40u);
    EXPECT_EQ(containers[1].unpackedSize, 0u);
    EXPECT_EQ(containers[1].objectSize, 32u);
}

TEST(WritePath, DeflatedContainersRoundTripThroughZlib) {
    LogFile file = LogFile::Writer();  // level 6 from the new block
    Bytes a = GenericObject(20, 100, 1, 2, 7), b = GenericObject(21, 3000, 2, 2, 9);
    ASSERT_TRUE(Write(file, a));
    ASSERT_TRUE(Write(file, b));
    ASSERT_TRUE(file->FlushBuffers(1));
    std::vector<StoredContainerInfo> containers = ParseContainers(file.Contents());
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_EQ(containers[0].method, 2u);
    // Both objects share one container, and their 3100 bytes come back in the order they were
    // written.
    EXPECT_EQ(containers[0].payload, Concat({a, b}));
    EXPECT_EQ(file->Statistics().fileSize, file.Contents().size());
}

TEST(WritePath, CompressionLevelIsClampedAndOnlyWritersTakeOptions) {
    LogFile file = LogFile::Writer();
    // A level above 9 is not an error: the call succeeds and stores 9.
    EXPECT_TRUE(file->SetWriteOptions(12, 0));
    EXPECT_EQ(file->StatisticsBlock().compressionLevel, 9u);
    EXPECT_TRUE(file->SetWriteOptions(200, 0));
    EXPECT_EQ(file->StatisticsBlock().compressionLevel, 9u);

    LogFile update = LogFile::Open(Concat({StatisticsBlock(144, 5020100, 4), StoredContainer({})}), kAccessUpdate);
    ASSERT_TRUE(update.Opened());
    // An update handle refuses the options altogether, so the level 4 from its block stays as it
    // was.
    EXPECT_FALSE(update->SetWriteOptions(1, 1));
    EXPECT_EQ(update->StatisticsBlock().compressionLevel, 4u);
}

// A type-65 record without text: kind 0 marks a comment attribute, which
// is not counted; any other kind (metadata chunks use 2) is.
Bytes Record65(uint32_t kind) {
    Bytes object(sizeof(ObjectType65), 0);
    ObjectType65 record{};
    record.header.signature = 0x4A424F4Cu;
    record.header.headerSize = 32;
    record.header.headerVersion = 1;
    record.header.objectSize = 48;
    record.header.objectType = 65;
    std::memcpy(record.bytes32, &kind, sizeof kind);
    std::memcpy(object.data(), &record, sizeof record);
    return object;
}

TEST(WritePath, CountsObjectsByTheirType) {
    struct Case {
        const char* what;
        Bytes object;
        bool counted;
    };
    Bytes shortHeader = GenericObject(30, 40, 777, 2);
    // Overwrites the header size behind the 4-byte signature, so the object claims a 16-byte
    // header and must still be counted.
    Put16(shortHeader, 4, 16);
    const Case cases[] = {
        {"ordinary object", GenericObject(1, 48, 5, 2), true},
        {"index object", GenericObject(115, 48, 9, 2), false},
        {"comment record", Record65(0), false},
        {"metadata chunk", Record65(2), true},
        {"16-byte header", shortHeader, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogFile file = StoredWriter();
        // This ordinary object always counts, which puts the total at 2 when the object under test
        // is counted and at 1 when it is not.
        ASSERT_TRUE(Write(file, GenericObject(1, 48, 3, 1)));
        ASSERT_TRUE(Write(file, c.object));
        EXPECT_EQ(file->Statistics().objectCount, c.counted ? 2u : 1u);
    }
}

TEST(WritePath, CommitsAfterEveryObjectWhenAsked) {
    LogFile file = StoredWriter();
    file->SetWriteOptions(0, 1);
    ASSERT_TRUE(Write(file, GenericObject(1, 48)));
    ASSERT_TRUE(Write(file, GenericObject(1, 48)));
    EXPECT_EQ(file.Stream().Calls(MemoryStream::kCommit), 2);

    // A handler that fails commits nothing: fill the cache, then let the
    // container write fail when the next object arrives.
    ASSERT_TRUE(Write(file, GenericObject(300, kContainer - 96)));
    // 48 + 48 + (131072 - 96) bytes fill the cache exactly, since a commit does not empty it. That
    // third object was committed too, so the count has to stay at 3 when the next object needs a
    // container write and this makes it fail.
    file.Stream().FailAt(MemoryStream::kWrite, file.Stream().Calls(MemoryStream::kWrite) + 1, true);
    EXPECT_FALSE(Write(file, GenericObject(1, 48)));
    EXPECT_EQ(file.Stream().Calls(MemoryStream::kCommit), 3);
}

TEST(WritePath, FailedContainerIsWrittenWholeAgainBehindWhatReachedTheStream) {
    LogFile file = StoredWriter();
    Bytes first = GenericObject(300, kContainer);
    ASSERT_TRUE(Write(file, first));
    // The header reaches the stream, the payload does not.
    file.Stream().FailAt(MemoryStream::kWrite, file.Stream().Calls(MemoryStream::kWrite) + 2);
    EXPECT_FALSE(Write(file, GenericObject(1, 48)));
    // The cache is emptied only after the whole container is out, so the payload is still there
    // for another try.
    EXPECT_EQ(file->WriteCache()->Fill(), kContainer);
    EXPECT_EQ(file.Contents().size(), 144u + 32u);

    ASSERT_TRUE(Write(file, GenericObject(1, 48, 0, 0, 3)));
    Bytes bytes = file.Contents();
    ASSERT_EQ(bytes.size(), 144u + 32u + 32u + kContainer);
    // Parsing starts at 176, behind the header that was left without a payload at 144. The retry
    // does not continue that header but appends a new one with the full payload.
    std::vector<StoredContainerInfo> retried = ParseContainers(bytes, 144 + 32);
    ASSERT_EQ(retried.size(), 1u);
    EXPECT_EQ(retried[0].payload, first);
}

TEST(WritePath, SamplesEveryThousandAndFirstObjectAtTheRunningMaximum) {
    LogFile file = StoredWriter();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(Write(file, GenericObject(1, 48, 100, 2)));
    EXPECT_TRUE(file->TimeIndex().empty());
    // The first 1000 objects lie at 100 ns. This one counts in units of 10000 ns, so its 5 becomes
    // 50000, and it starts at payload offset 48000 of a container that is still in the cache.
    ASSERT_TRUE(Write(file, GenericObject(1, 48, 5, 1)));  // 50000 ns: above the maximum so far
    ASSERT_EQ(file->TimeIndex().size(), 1u);
    EXPECT_EQ(file->TimeIndex()[0].timestamp, 50000u);
    EXPECT_EQ(file->TimeIndex()[0].position.containerPosition, 144u);
    EXPECT_EQ(file->TimeIndex()[0].position.payloadOffset, 1000u * 48);
}

TEST(WritePath, SamplesAnObjectThatArrivesOutOfOrderAtTheRunningMaximum) {
    LogFile file = StoredWriter();
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_TRUE(Write(file, GenericObject(1, 48, 1000 + i, 2)));
    // The entry takes the highest time so far, 1999, instead of the object's own 3, so the times
    // in the index never go down.
    ASSERT_TRUE(Write(file, GenericObject(1, 48, 3, 2)));  // earlier than every object before it
    ASSERT_EQ(file->TimeIndex().size(), 1u);
    EXPECT_EQ(file->TimeIndex()[0].timestamp, 1999u);
}

TEST(WritePath, ThinsTheIndexAtItsThousandAndFirstEntryToTheOddEntries) {
    LogFile file = StoredWriter();
    Bytes object = GenericObject(1, 48, 0, 2);
    // Object i at time i + 1: an entry's time names the object it sampled.
    auto writeUpTo = [&](uint32_t count) {
        // Goes on from the number of objects already counted, so successive calls extend the same
        // file up to the given total.
        for (uint32_t i = static_cast<uint32_t>(file->Statistics().objectCount); i < count; ++i) {
            Put64(object, 24, i + 1);
            if (!Write(file, object)) return false;
        }
        return true;
    };
    // Entries sample objects 1000 + k * 1001; entry k = 1000 is the 1001st.
    const uint32_t thousandAndFirst = 1000 + 1000 * 1001;
    ASSERT_TRUE(writeUpTo(thousandAndFirst));
    // Objects 0 to 1001999 are written and entries k = 0 to 999 exist. The next object adds entry
    // 1000, which triggers the thinning: k = 1, 3, ..., 999 remain, 500 in all, and the new entry
    // goes as well because its number is even. Entry 0 is then object 2001 at time 2002.
    ASSERT_EQ(file->TimeIndex().size(), 1000u);
    ASSERT_TRUE(writeUpTo(thousandAndFirst + 1));
    ASSERT_EQ(file->TimeIndex().size(), 500u);
    for (uint32_t j = 0; j < 500; ++j) {
        ASSERT_EQ(file->TimeIndex()[j].timestamp, 1000u + (2 * j + 1) * 1001 + 1) << "entry " << j;
    }
    // Twice the interval from here on: 2000 objects pass before the next one.
    ASSERT_TRUE(writeUpTo(thousandAndFirst + 1 + 2000));
    // The wait is counted from object 1002000, although its own entry was dropped. The next sample
    // is therefore object 1002000 + 2001 = 1004001, at time 1004002.
    EXPECT_EQ(file->TimeIndex().size(), 500u);
    ASSERT_TRUE(writeUpTo(thousandAndFirst + 1 + 2001));
    ASSERT_EQ(file->TimeIndex().size(), 501u);
    EXPECT_EQ(file->TimeIndex().back().timestamp, thousandAndFirst + 2001u + 1);
}

}  // namespace
}  // namespace orvek::test
