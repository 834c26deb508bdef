// Time seeking, restore points and the index region they stand on: files of
// many containers written by the library itself, and small crafted files
// whose index region is damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fakes/log_files.h"
#include "fakes/temp_files.h"
#include "io/write_hot_path.h"
#include "orvek/objects.h"

namespace orvek::test {
namespace {

constexpr uint32_t kObjectCount = 10000;
constexpr uint32_t kObjectSize = 48;  // 2730 objects a container: four containers in all
constexpr uint64_t kStep = 10000;     // nanoseconds between two objects: one unit of 10 us

// Object i is stored at time (i + 1) * kStep, in nanoseconds or in units of 10 us.
uint64_t TimeOf(uint32_t i) { return (i + 1) * kStep; }

Bytes TimedObject(uint32_t i, uint32_t unitFlags) {
    uint64_t stamp = unitFlags == 1 ? TimeOf(i) / 10000 : TimeOf(i);
    return GenericObject(20, kObjectSize, stamp, unitFlags, static_cast<uint8_t>(i));
}

struct WrittenLog {
    Bytes bytes;
    std::vector<TimeIndexEntry> index;  // as the writer sampled it
};

WrittenLog WriteTimedFile(uint32_t level, uint32_t unitFlags = 2, uint32_t count = kObjectCount,
                          bool storeIndex = true) {
    LogFile file = LogFile::Writer();
    file->SetWriteOptions(level, 0);
    file->SetStoreIndex(storeIndex);
    for (uint32_t i = 0; i < count; ++i) {
        Bytes object = TimedObject(i, unitFlags);
        if (!file->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true)) return {};
    }
    std::vector<TimeIndexEntry> index = file->TimeIndex();
    if (!file.Close()) return {};
    return {file.Contents(), index};
}

Bytes ReadNext(YKTFile& file) {
    ObjectHeader header{};
    if (!file.PeekObject(&header)) return {};
    Bytes object(std::max<uint32_t>(header.objectSize, 16), 0);
    std::memcpy(object.data(), &header, sizeof header);
    if (!file.ReadObject(reinterpret_cast<ObjectHeader*>(object.data()))) return {};
    return object;
}

// The number of the next object the reader returns (its first body byte
// carries it, as seed + 32), or -1 when it returns nothing of ours.
int NextNumber(YKTFile& file, uint32_t unitFlags = 2) {
    Bytes object = ReadNext(file);
    if (object.size() != kObjectSize || Get32(object, 12) != 20) return -1;
    for (uint32_t i = static_cast<uint8_t>(object[32] - 32); i < kObjectCount; i += 256) {
        if (object == TimedObject(i, unitFlags)) return static_cast<int>(i);
    }
    return -1;
}

// The seed of the next object the reader returns, when it is one of the
// 48-byte type 20 objects of a crafted file; -1 otherwise.
int FirstBodyByteOfNext(YKTFile& file) {
    Bytes object = ReadNext(file);
    return object.size() == 48 && Get32(object, 12) == 20 ? static_cast<uint8_t>(object[32] - 32) : -1;
}

BOOL Seek(YKTFile& file, uint64_t target, KTSeekProgressCallback callback = nullptr, void* user = nullptr,
          WORD interval = 0) {
    return file.SeekTimeInternal(target, user, callback, interval);
}

struct Calls {
    int count = 0;
    int stopAt = 0;  // the call that returns nonzero; 0 for none
    std::vector<float> progress;
};

int CountingCallback(void* user, float progress) {
    auto* calls = static_cast<Calls*>(user);
    calls->progress.push_back(progress);
    return ++calls->count == calls->stopAt ? 1 : 0;
}

class SeekLevels : public ::testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Levels, SeekLevels, ::testing::Values(0u, 6u));

TEST_P(SeekLevels, StoredIndexIsLoadedAsItWasSampled) {
    WrittenLog log = WriteTimedFile(GetParam());
    ASSERT_EQ(log.index.size(), 9u);  // objects 1000, 2001, ... 9008
    LogFile file = LogFile::Open(log.bytes);
    ASSERT_TRUE(file.Opened());
    ASSERT_EQ(file->TimeIndex().size(), log.index.size());
    for (size_t i = 0; i < log.index.size(); ++i) {
        EXPECT_EQ(file->TimeIndex()[i].timestamp, log.index[i].timestamp);
        EXPECT_EQ(file->TimeIndex()[i].position.containerPosition, log.index[i].position.containerPosition);
        EXPECT_EQ(file->TimeIndex()[i].position.payloadOffset, log.index[i].position.payloadOffset);
    }
    EXPECT_EQ(NextNumber(*file), 0);  // the loading left the reader at the first object
}

TEST(IndexRegion, LongListsAreCutIntoObjectsAndLoadedAcrossThem) {
    // 84 entries: 8 + 83 * 24 = 2000 payload bytes in the first object, 24 in
    // the second; 250 records: 12 + 124 * 16, then 125 * 16, then 16.
    LogFile writer = LogFile::Writer();
    writer->SetWriteOptions(0, 0);
    for (uint32_t i = 0; i < 84; ++i) writer->TimeIndex().push_back({1000u * i, {144, 48 * i, 0}});
    for (uint32_t i = 0; i < 250; ++i) writer->MetadataDirectory().push_back({144 + i, i, 0});
    const std::vector<TimeIndexEntry> entries = writer->TimeIndex();
    const std::vector<ReadPosition> records = writer->MetadataDirectory();
    ASSERT_TRUE(writer.Close());
    const Bytes bytes = writer.Contents();

    std::vector<std::pair<uint16_t, uint32_t>> objects;  // version, payload length
    for (const StoredContainerInfo& container : ParseContainers(bytes, Get64(bytes, 72))) {
        for (size_t at = 0; at + 48 <= container.payload.size() && Get32(container.payload, at + 12) == 115;
             at += Get32(container.payload, at + 8)) {
            objects.emplace_back(Get16(container.payload, at + 22), Get16(container.payload, at + 46));
        }
    }
    EXPECT_EQ(objects, (std::vector<std::pair<uint16_t, uint32_t>>{{0, 2000}, {0, 24}, {1, 1996}, {1, 2000}, {1, 16}}));

    LogFile reader = LogFile::Open(bytes);
    ASSERT_TRUE(reader.Opened());
    ASSERT_EQ(reader->TimeIndex().size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(reader->TimeIndex()[i].timestamp, entries[i].timestamp);
        EXPECT_EQ(reader->TimeIndex()[i].position.payloadOffset, entries[i].position.payloadOffset);
    }
    ASSERT_EQ(reader->MetadataDirectory().size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(reader->MetadataDirectory()[i].containerPosition, records[i].containerPosition);
        EXPECT_EQ(reader->MetadataDirectory()[i].payloadOffset, records[i].payloadOffset);
    }
}

TEST_P(SeekLevels, ADirectoryLargerThanAContainerLoadsAcrossTheSeam) {
    // 9000 records: 144 KB of index objects, one of them cut by the end of
    // the first index container.
    LogFile writer = LogFile::Writer();
    writer->SetWriteOptions(GetParam(), 0);
    for (uint32_t i = 0; i < 9000; ++i) writer->MetadataDirectory().push_back({144 + i, i, 0});
    ASSERT_TRUE(writer.Close());
    const Bytes bytes = writer.Contents();
    const uint64_t region = Get64(bytes, 72);
    ASSERT_EQ(ParseContainers(bytes, region, region + Get32(bytes, 80)).size(), 2u);

    LogFile reader = LogFile::Open(bytes);
    ASSERT_TRUE(reader.Opened());
    ASSERT_EQ(reader->MetadataDirectory().size(), 9000u);
    for (uint32_t i = 0; i < 9000; ++i) {
        ASSERT_EQ(reader->MetadataDirectory()[i].containerPosition, 144u + i);
        ASSERT_EQ(reader->MetadataDirectory()[i].payloadOffset, i);
    }
}

TEST_P(SeekLevels, HoldsTheFirstObjectAtOrAfterTheTarget) {
    for (uint32_t unit : {2u, 1u}) {
        SCOPED_TRACE(unit == 2 ? "nanoseconds" : "10 us units");
        WrittenLog log = WriteTimedFile(GetParam(), unit);
        struct Case {
            const char* name;
            uint64_t target;
            int held;  // -1: nothing
        } cases[] = {
            {"before the first object", 0, 0},
            {"exactly the first", TimeOf(0), 0},
            {"exactly an object in the third container", TimeOf(6000), 6000},
            {"between two objects", TimeOf(6000) + 1, 6001},
            {"exactly an index entry", TimeOf(3002), 3002},
            {"exactly the last", TimeOf(kObjectCount - 1), kObjectCount - 1},
            {"after the last", TimeOf(kObjectCount - 1) + 1, -1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            LogFile file = LogFile::Open(log.bytes);
            EXPECT_EQ(Seek(*file, c.target), c.held >= 0 ? 1 : 0);
            EXPECT_EQ(file->ObjectHeld(), c.held >= 0);
            EXPECT_EQ(NextNumber(*file, unit), c.held);
            if (c.held >= 0 && c.held + 1 < static_cast<int>(kObjectCount)) {
                EXPECT_EQ(NextNumber(*file, unit), c.held + 1);
            }
        }
    }
}

TEST_P(SeekLevels, ReadsAtMostAboutOneSamplingIntervalAfterPositioning) {
    WrittenLog log = WriteTimedFile(GetParam());
    LogFile file = LogFile::Open(log.bytes);
    ASSERT_TRUE(Seek(*file, TimeOf(7500)));
    // Seven entries lie before the target (objects 1000 to 7006), counted as
    // an interval each; then objects 7006 to 7500 are read, the held one not
    // counted.
    EXPECT_EQ(file->Statistics().objectsRead, 7u * 1000 + (7500 - 7006));
}

TEST(Seek, ATargetAtAnIndexEntrysTimeSharedBySeveralObjectsHoldsTheFirstOfThem) {
    // Objects 990 to 1010 share one time; object 1000, the first sampled,
    // gives the index entry that time. The seek must not start at the entry:
    // the objects before it with the same time come first.
    LogFile writer = LogFile::Writer();
    const uint64_t shared = TimeOf(990);
    for (uint32_t i = 0; i < 3000; ++i) {
        const uint64_t time = i >= 990 && i <= 1010 ? shared : TimeOf(i);
        Bytes object = GenericObject(20, kObjectSize, time, 2, static_cast<uint8_t>(i));
        ASSERT_TRUE(writer->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true));
    }
    ASSERT_EQ(writer->TimeIndex().at(0).timestamp, shared);
    ASSERT_TRUE(writer.Close());
    LogFile file = LogFile::Open(writer.Contents());
    ASSERT_TRUE(Seek(*file, shared));
    EXPECT_EQ(FirstBodyByteOfNext(*file), static_cast<uint8_t>(990));
}

TEST(Seek, ObjectsReadAfterASeekCountTheStoredIntervalOfAThinnedIndex) {
    // Past a thousand entries the writer halves its index and doubles its
    // interval: a million objects and more are sampled every 2000 objects.
    constexpr uint32_t kCount = 1100000;
    LogFile writer = LogFile::Writer();
    writer->SetWriteOptions(0, 0);
    Bytes object = GenericObject(20, 32);
    auto* header = reinterpret_cast<ObjectHeader*>(object.data());
    for (uint32_t i = 0; i < kCount; ++i) {
        Put64(object, 24, TimeOf(i));
        ASSERT_TRUE(writer->WriteInContainer(header) || writer->WriteObjectInternal(header, true));
    }
    ASSERT_TRUE(writer.Close());
    LogFile file = LogFile::Open(writer.Contents());
    const std::vector<TimeIndexEntry>& index = file->TimeIndex();
    ASSERT_GT(index.size(), 500u);
    ASSERT_LT(index.size(), 1000u);

    const uint32_t target = 900000;
    ASSERT_TRUE(Seek(*file, TimeOf(target)));
    size_t before = 0;
    while (before < index.size() && index[before].timestamp < TimeOf(target)) ++before;
    const uint64_t jumpedTo = index[before - 1].timestamp / kStep - 1;  // the object of the last entry passed
    EXPECT_EQ(file->Statistics().objectsRead, before * 2000 + (target - jumpedTo));
}

TEST(Seek, ProgressStaysWithinZeroAndOneWhileTheCountAddsUpOverSeeks) {
    WrittenLog log = WriteTimedFile(6);
    LogFile file = LogFile::Open(log.bytes);
    Calls calls;
    // Near the end, again near the end, and past it: the count passes the
    // number of objects in the file, the progress handed to the host does not.
    for (uint64_t target : {TimeOf(9500), TimeOf(9900), TimeOf(kObjectCount) + 1})
        Seek(*file, target, CountingCallback, &calls, 0);
    EXPECT_GT(file->Statistics().objectsRead, kObjectCount);
    ASSERT_FALSE(calls.progress.empty());
    for (float progress : calls.progress) {
        EXPECT_GE(progress, 0.0f);
        EXPECT_LE(progress, 1.0f);
    }
    EXPECT_EQ(calls.progress.back(), 1.0f);
}

TEST(Seek, WithoutAnIndexReadsFromTheFirstObject) {
    WrittenLog log = WriteTimedFile(6, 2, kObjectCount, false);
    LogFile file = LogFile::Open(log.bytes);
    EXPECT_TRUE(file->TimeIndex().empty());
    ASSERT_TRUE(Seek(*file, TimeOf(7500)));
    EXPECT_EQ(file->Statistics().objectsRead, 7500u);
    EXPECT_EQ(NextNumber(*file), 7500);
}

TEST(Seek, CallbackCancelsBeforeReadingOrIsCalledAroundTheRead) {
    WrittenLog log = WriteTimedFile(6);
    {
        LogFile file = LogFile::Open(log.bytes);
        Calls calls{0, 1, {}};
        EXPECT_EQ(Seek(*file, TimeOf(7500), CountingCallback, &calls), 0);
        EXPECT_EQ(calls.count, 1);
        EXPECT_FALSE(file->ObjectHeld());
        EXPECT_EQ(NextNumber(*file), 7006);  // the reader stands at the entry it jumped to
    }
    {
        LogFile file = LogFile::Open(log.bytes);
        Calls calls;
        EXPECT_EQ(Seek(*file, TimeOf(7500), CountingCallback, &calls, 60000), 1);
        ASSERT_EQ(calls.count, 2);  // before and after the forward read; the interval never passed
        EXPECT_FLOAT_EQ(calls.progress[0], 7000.0f / kObjectCount);
        EXPECT_FLOAT_EQ(calls.progress[1], 7494.0f / kObjectCount);
    }
    {
        // With no interval every object read may report; the second call
        // stops the seek, which keeps what it already held.
        LogFile file = LogFile::Open(log.bytes);
        Calls calls{0, 2, {}};
        BOOL result = Seek(*file, TimeOf(7500), CountingCallback, &calls, 0);
        EXPECT_EQ(result, file->ObjectHeld() ? 1 : 0);
        EXPECT_EQ(calls.count, 2);
    }
}

TEST(Seek, HeldObjectIsPeekedTwiceThenReadSkippedOrReplaced) {
    WrittenLog log = WriteTimedFile(6);
    LogFile file = LogFile::Open(log.bytes);
    ASSERT_TRUE(Seek(*file, TimeOf(4000)));
    ObjectHeader first{}, second{};
    ASSERT_TRUE(file->PeekObject(&first));
    ASSERT_TRUE(file->PeekObject(&second));
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    EXPECT_EQ(first.objectSize, kObjectSize);
    uint32_t before = file->Statistics().objectsRead;
    EXPECT_EQ(NextNumber(*file), 4000);
    EXPECT_EQ(file->Statistics().objectsRead, before + 1);  // the seek left it to the host's read

    ASSERT_TRUE(Seek(*file, TimeOf(5000)));
    ObjectHeader header{};
    ASSERT_TRUE(file->PeekObject(&header));
    before = file->Statistics().objectsRead;
    EXPECT_TRUE(file->SkipObject(&header));
    EXPECT_EQ(file->Statistics().objectsRead, before + 1);
    EXPECT_EQ(NextNumber(*file), 5001);

    ASSERT_TRUE(Seek(*file, TimeOf(8000)));
    ASSERT_TRUE(Seek(*file, TimeOf(99)));  // replaces the held object
    EXPECT_EQ(NextNumber(*file), 99);
}

TEST(Seek, HoldsAVariableLengthObjectWhoseStructureIsLargerThanItsStoredForm) {
    // Type 118 with three empty texts: 60 bytes stored, a host structure of
    // 72 (88 with 64-bit pointers).
    Bytes stored = GenericObject(118, 60, 500, 2);
    std::fill(stored.begin() + 48, stored.end(), 0);
    Bytes bytes = Concat({StatisticsBlock(), StoredContainer(Concat({GenericObject(20, 48, 100, 2), stored}))});
    LogFile file = LogFile::Open(bytes);
    ASSERT_TRUE(Seek(*file, 500));
    ObjectType118 object{};
    auto* header = reinterpret_cast<ObjectHeader*>(&object);
    ASSERT_TRUE(file->PeekObject(header));
    ASSERT_TRUE(file->ReadObject(header));
    EXPECT_EQ(object.header.objectSize, sizeof(ObjectType118));
    EXPECT_EQ(object.length48 + object.length52 + object.length56, 0u);
    EXPECT_TRUE(file->FreeObject(header));
}

TEST(Seek, AHeldObjectIsHandedOverAsAReadWouldHandIt) {
    // A type 1 object of 48 bytes, a type 86 one of 72, a type 117 with an
    // 8-byte member; each the second object, at 500 ns.
    Bytes member = GenericObject(117, 48, 500, 2, 7);
    std::fill(member.begin() + 32, member.begin() + 40, 0);
    Put16(member, 34, 8);
    struct Case {
        const char* name;
        Bytes stored;
        bool canV1;
        size_t length;  // 0: KTReadObject
        size_t copied;  // bytes of the stored form that arrive
    } cases[] = {
        {"secure read shorter than the object", GenericObject(1, 48, 500, 2, 3), false, 40, 40},
        {"secure read longer than the object", GenericObject(1, 48, 500, 2, 3), false, 64, 48},
        {"a type 86 object read as type 1", GenericObject(86, 72, 500, 2, 3), true, 0, 48},
        {"a member object cut short", member, false, 36, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFile file = LogFile::Open(
            Concat({StatisticsBlock(), StoredContainer(Concat({GenericObject(20, 48, 100, 2), c.stored}))}));
        file->SetCanMessagesFormatV1(c.canV1);
        ASSERT_TRUE(Seek(*file, 500));
        const uint32_t objectsRead = file->Statistics().objectsRead;
        ObjectHeader header{};
        ASSERT_TRUE(file->PeekObject(&header));
        Bytes structure(128, 0xEE);
        std::memcpy(structure.data(), &header, sizeof header);
        auto* object = reinterpret_cast<ObjectHeader*>(structure.data());
        ASSERT_TRUE(c.length == 0 ? file->ReadObject(object) : file->ReadObjectSecure(object, c.length));
        EXPECT_FALSE(file->ObjectHeld());
        EXPECT_EQ(file->Statistics().objectsRead, objectsRead + 1);
        const size_t end = std::max(c.length, c.copied);
        // The stored bytes behind the base header, zeros up to the length,
        // and nothing written beyond it.
        EXPECT_EQ(Bytes(structure.begin() + 16, structure.begin() + static_cast<std::ptrdiff_t>(c.copied)),
                  Bytes(c.stored.begin() + 16, c.stored.begin() + static_cast<std::ptrdiff_t>(c.copied)));
        EXPECT_EQ(Bytes(structure.begin() + static_cast<std::ptrdiff_t>(c.copied),
                        structure.begin() + static_cast<std::ptrdiff_t>(end)),
                  Bytes(end - c.copied, 0));
        EXPECT_EQ(structure[end], 0xEE);
        EXPECT_EQ(NextNumber(*file), -1);  // nothing behind it
    }
}

TEST(Seek, AnObjectClaimingGigabytesEndsTheSeekCleanly) {
    // Its read fails where the payload ends; the buffer for it may or may not
    // be had (32-bit builds), and only its first bytes are ever touched.
    for (uint32_t size : {0x7FFFFFF0u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(size);
        Bytes damaged = GenericObject(20, 48, 100, 2);
        Put32(damaged, 8, size);
        LogFile file = LogFile::Open(
            Concat({StatisticsBlock(), StoredContainer(Concat({GenericObject(20, 48, 50, 2), damaged}))}));
        EXPECT_FALSE(Seek(*file, 100));
        EXPECT_FALSE(file->ObjectHeld());
        ASSERT_TRUE(file->PositionAt(file->FirstObjectPosition()));
        EXPECT_EQ(ReadNext(*file).size(), 48u);
    }
}

TEST(Seek, JudgesEveryObjectOnTheWayByItsOwnTimeWhateverItsShape) {
    // Stored order, not time order: the third object steps back in time, and
    // the second is too short to hold a time of its own (it reads as zero).
    Bytes objects = Concat({GenericObject(20, 48, 100, 2, 0), GenericObject(20, 24, 0, 0, 1),
                            GenericObject(20, 48, 300, 2, 2), GenericObject(20, 48, 200, 2, 3),
                            GenericObject(20, 48, 400, 2, 4), GenericObject(20, 48, 500, 2, 5)});
    Bytes badSignature = GenericObject(20, 48, 100, 2, 1);
    Put32(badSignature, 0, 0x4A424F4Du);
    struct Case {
        const char* name;
        Bytes payload;
        uint64_t target;
        int held;               // the seed of the held object; -1: nothing
        uint32_t objectsRead;  // before the held object
    } cases[] = {
        {"the first", objects, 50, 0, 0},
        {"past a short object", objects, 250, 2, 2},
        {"past a step back", objects, 350, 4, 4},
        {"the last, at the end of the payload", objects, 450, 5, 5},
        {"a damaged object on the way", Concat({GenericObject(20, 48, 100, 2, 0), badSignature}), 250, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(c.payload)}));
        ASSERT_TRUE(file.Opened());
        EXPECT_EQ(Seek(*file, c.target), c.held >= 0 ? 1 : 0);
        EXPECT_EQ(file->ObjectHeld(), c.held >= 0);
        EXPECT_EQ(file->Statistics().objectsRead, c.objectsRead);
        if (c.held >= 0) {
            EXPECT_EQ(FirstBodyByteOfNext(*file), c.held);
        }
    }
}

TEST(Seek, AHeldObjectsMembersGoWithTheHandle) {
    // Type 117 takes its member from the heap, never from the scratch block:
    // a handle that goes while it holds one must give that back (the leak
    // checker of the sanitizer build sees it otherwise).
    Bytes stored = GenericObject(117, 48, 500, 2);
    std::fill(stored.begin() + 32, stored.end(), 0);
    Put16(stored, 34, 8);
    Bytes bytes = Concat({StatisticsBlock(), StoredContainer(Concat({GenericObject(20, 48, 100, 2), stored}))});
    LogFile file = LogFile::Open(bytes);
    ASSERT_TRUE(Seek(*file, 500));
    ASSERT_TRUE(file->ObjectHeld());
}

TEST(RestorePoints, ReturnToWhereTheyWereTakenButNotAfterAPeek) {
    WrittenLog log = WriteTimedFile(6);
    LogFile file = LogFile::Open(log.bytes);
    for (int i = 0; i <= 10; ++i) ASSERT_EQ(NextNumber(*file), i);
    DWORD index = 99;
    ASSERT_TRUE(file->SetRestorePoint(&index));
    EXPECT_EQ(index, 0u);
    for (int i = 11; i <= 6000; ++i) ASSERT_EQ(NextNumber(*file), i);  // into the third container
    ASSERT_TRUE(file->SetRestorePoint(&index));
    EXPECT_EQ(index, 1u);

    ObjectHeader header{};
    ASSERT_TRUE(file->PeekObject(&header));
    EXPECT_FALSE(file->SetRestorePoint(&index));  // the reader stands inside an object

    ASSERT_TRUE(file->MoveToRestorePoint(0));
    EXPECT_EQ(NextNumber(*file), 11);
    ASSERT_TRUE(file->MoveToRestorePoint(1));
    EXPECT_EQ(NextNumber(*file), 6001);
    ASSERT_TRUE(file->MoveToRestorePoint(0));  // points stay after a move
    EXPECT_EQ(NextNumber(*file), 11);

    EXPECT_FALSE(file->MoveToRestorePoint(2));
    EXPECT_TRUE(file->ClearAllRestorePoints());
    EXPECT_FALSE(file->MoveToRestorePoint(0));
    EXPECT_EQ(NextNumber(*file), 12);
}

TEST(RestorePoints, TakenWhileASeekHoldsAnObjectReturnToThatObject) {
    WrittenLog log = WriteTimedFile(0);
    LogFile file = LogFile::Open(log.bytes);
    ASSERT_TRUE(Seek(*file, TimeOf(2730)));  // the first object of the second container
    DWORD index = 0;
    ASSERT_TRUE(file->SetRestorePoint(&index));
    EXPECT_EQ(NextNumber(*file), 2730);
    EXPECT_EQ(NextNumber(*file), 2731);
    ASSERT_TRUE(file->MoveToRestorePoint(index));
    EXPECT_EQ(NextNumber(*file), 2730);

    // A move drops an object held from elsewhere: reading goes on at the point.
    ASSERT_TRUE(Seek(*file, TimeOf(9000)));
    ASSERT_TRUE(file->MoveToRestorePoint(index));
    EXPECT_FALSE(file->ObjectHeld());
    EXPECT_EQ(NextNumber(*file), 2730);
}

TEST(RestorePoints, SeekingAndPointsAreRefusedOutsideReadOnlyMode) {
    WrittenLog log = WriteTimedFile(6, 2, 100);
    LogFile writer = LogFile::Writer();
    LogFile updater = LogFile::Open(log.bytes, kAccessUpdate);
    ASSERT_TRUE(updater.Opened());
    for (LogFile* file : {&writer, &updater}) {
        DWORD index = 7;
        EXPECT_FALSE(Seek(**file, 0));
        EXPECT_FALSE((*file)->SetRestorePoint(&index));
        EXPECT_EQ(index, 7u);
        EXPECT_FALSE((*file)->MoveToRestorePoint(0));
        EXPECT_FALSE((*file)->ClearAllRestorePoints());
    }
}

// ---- damaged index regions

// An index object: version, n as stored at offset 46, then the payload.
Bytes IndexObject(uint16_t version, const Bytes& payload, uint32_t storedLength = UINT32_MAX) {
    Bytes object = GenericObject(115, 48 + static_cast<uint32_t>(payload.size()), 0, 2);
    std::fill(object.begin() + 32, object.end(), 0);
    Put16(object, 22, version);
    Put16(object, 46, static_cast<uint16_t>(storedLength == UINT32_MAX ? payload.size() : storedLength));
    std::copy(payload.begin(), payload.end(), object.begin() + 48);
    return object;
}

Bytes TimeIndexPayload(uint16_t preambleSize, uint16_t entrySize, const std::vector<TimeIndexEntry>& entries) {
    Bytes payload(8, 0);
    Put16(payload, 0, preambleSize);
    Put16(payload, 2, entrySize);
    Put32(payload, 4, 1000);
    for (const TimeIndexEntry& entry : entries) {
        Bytes bytes(24, 0);
        Put64(bytes, 0, entry.timestamp);
        Put64(bytes, 8, entry.position.containerPosition);
        Put32(bytes, 16, entry.position.payloadOffset);
        payload.insert(payload.end(), bytes.begin(), bytes.end());
    }
    return payload;
}

Bytes DirectoryPayload(uint32_t recordSize, uint32_t records) {
    Bytes payload(12 + records * 16, 0);
    Put32(payload, 0, 12);
    Put32(payload, 4, records);
    Put32(payload, 8, recordSize);
    for (uint32_t i = 0; i < records; ++i) Put64(payload, 12 + i * 16, 144);
    return payload;
}

// Twenty objects at 100, 200, ... ns in one stored container behind the
// block, then an index container holding the given index objects.
Bytes FileWithIndex(const std::vector<Bytes>& indexObjects, uint64_t indexPosition = 0) {
    Bytes data;
    for (uint32_t i = 0; i < 20; ++i) {
        Bytes object = GenericObject(20, 48, (i + 1) * 100, 2, static_cast<uint8_t>(i));
        data.insert(data.end(), object.begin(), object.end());
    }
    Bytes dataContainer = StoredContainer(data);
    Bytes indexPayload;
    for (const Bytes& object : indexObjects) indexPayload.insert(indexPayload.end(), object.begin(), object.end());
    Bytes block = StatisticsBlock();
    Put64(block, 72, indexPosition != 0 ? indexPosition : 144 + dataContainer.size());
    return Concat({block, dataContainer, StoredContainer(indexPayload)});
}

constexpr uint64_t kDataContainer = 144;  // where the data container of FileWithIndex starts

TEST(DamagedIndex, StopsLoadingAndLeavesTheFileReadableFromItsFirstObject) {
    const TimeIndexEntry entry{500, {kDataContainer, 4 * 48, 0}};
    struct Case {
        const char* name;
        std::vector<Bytes> index;
        size_t timeEntries;
        size_t records;
    } cases[] = {
        {"intact", {IndexObject(0, TimeIndexPayload(8, 24, {entry})), IndexObject(1, DirectoryPayload(16, 2))}, 1, 2},
        {"entry size 0", {IndexObject(0, TimeIndexPayload(8, 0, {entry}))}, 0, 0},
        {"record size 0", {IndexObject(1, DirectoryPayload(0, 2))}, 0, 0},
        {"preamble longer than the payload", {IndexObject(0, TimeIndexPayload(200, 24, {entry}))}, 0, 0},
        // The entry size lies behind such a preamble, in the entries' bytes.
        {"preamble too short to hold the entry size", {IndexObject(0, TimeIndexPayload(2, 24, {entry}))}, 0, 0},
        {"no preamble at all", {IndexObject(0, TimeIndexPayload(0, 24, {entry}))}, 0, 0},
        {"stored length beyond the object",
         {IndexObject(0, TimeIndexPayload(8, 24, {entry}), 2000), IndexObject(1, DirectoryPayload(16, 1))},
         1,
         1},
        {"part of an entry at the end", {IndexObject(0, [&] {
             Bytes payload = TimeIndexPayload(8, 24, {entry, entry});
             payload.pop_back();
             return payload;
         }())},
         1,
         0},
        {"an object larger than any index object", {IndexObject(0, TimeIndexPayload(8, 24, std::vector(90, entry)))},
         0,
         0},
        {"a longer entry size keeps the part we know",
         {IndexObject(0, [&] {
             Bytes payload = TimeIndexPayload(8, 32, {});
             Bytes bytes(32, 0);
             Put64(bytes, 0, 500);
             Put64(bytes, 8, kDataContainer);
             payload.insert(payload.end(), bytes.begin(), bytes.end());
             return payload;
         }())},
         1,
         0},
        {"an object too short for its fixed part", {GenericObject(115, 40, 0, 2)}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFile file = LogFile::Open(FileWithIndex(c.index));
        ASSERT_TRUE(file.Opened());
        EXPECT_EQ(file->TimeIndex().size(), c.timeEntries);
        EXPECT_EQ(file->MetadataDirectory().size(), c.records);
        EXPECT_EQ(FirstBodyByteOfNext(*file), 0);
    }
}

// Format numbers are compared as numbers: the first writer that could
// store an index region, 4010600, has its region loaded, the one before
// it has none to load.
TEST(IndexRegion, IsLoadedFromTheFirstFormatNumberThatCanStoreOne) {
    const TimeIndexEntry entry{500, {kDataContainer, 4 * 48, 0}};
    const Bytes file =
        FileWithIndex({IndexObject(0, TimeIndexPayload(8, 24, {entry})), IndexObject(1, DirectoryPayload(16, 2))});
    const std::pair<uint32_t, bool> cases[] = {{4010599, false}, {4010600, true}, {4010601, true}, {5020100, true}};
    for (const auto& [apiNumber, loaded] : cases) {
        SCOPED_TRACE(apiNumber);
        Bytes bytes = file;
        Put32(bytes, 8, apiNumber);
        LogFile reader = LogFile::Open(bytes);
        ASSERT_TRUE(reader.Opened());
        EXPECT_EQ(reader->TimeIndex().size(), loaded ? 1u : 0u);
        EXPECT_EQ(reader->MetadataDirectory().size(), loaded ? 2u : 0u);
        EXPECT_EQ(FirstBodyByteOfNext(*reader), 0);
    }
}

TEST(DamagedIndex, RegionOutsideTheFileIsNotLoaded) {
    for (uint64_t position : {uint64_t{1} << 40, ~uint64_t{0}, uint64_t{150}}) {
        SCOPED_TRACE(position);
        LogFile file = LogFile::Open(FileWithIndex({IndexObject(0, TimeIndexPayload(8, 24, {}))}, position));
        ASSERT_TRUE(file.Opened());
        EXPECT_TRUE(file->TimeIndex().empty());
        EXPECT_EQ(FirstBodyByteOfNext(*file), 0);
    }
}

TEST(DamagedIndex, EntriesNamingNoPlaceMakeTheSeekStartFromTheFirstObject) {
    struct Case {
        const char* name;
        ReadPosition position;
    } cases[] = {
        {"beyond the end of the file", {uint64_t{1} << 40, 0, 0}},
        {"the largest position", {~uint64_t{0}, 0, 0}},
        {"an offset beyond the container's payload", {kDataContainer, 20 * 48 + 1, 0}},
        {"inside a payload, where no container starts", {kDataContainer + 40, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFile file = LogFile::Open(FileWithIndex({IndexObject(0, TimeIndexPayload(8, 24, {{500, c.position}}))}));
        ASSERT_EQ(file->TimeIndex().size(), 1u);
        ASSERT_TRUE(Seek(*file, 1200));
        EXPECT_EQ(FirstBodyByteOfNext(*file), 11);
        DWORD index = 0;
        ASSERT_TRUE(file->SetRestorePoint(&index));
        EXPECT_EQ(FirstBodyByteOfNext(*file), 12);
    }
}

TEST(DamagedIndex, PositionsBeyondAnyStreamPositionLeaveADiskFileReadable) {
    // A disk file's stream breaks for good on a failed seek, so a stored
    // position that no seek can reach must be refused before seeking.
    const uint64_t unreachable = uint64_t{1} << 63;
    struct Case {
        const char* name;
        uint64_t indexRegion;     // 0: where the index container stands
        ReadPosition entry;       // the one time index entry
    } cases[] = {
        {"the index region", unreachable, {kDataContainer, 0, 0}},
        {"the largest index region", ~uint64_t{0}, {kDataContainer, 0, 0}},
        {"a time index entry", 0, {unreachable, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteWholeFile(dir.Path("seek.log"), FileWithIndex({IndexObject(0, TimeIndexPayload(8, 24, {{500, c.entry}}))},
                                                           c.indexRegion));
        auto* file = new YKTFile();
        file->AddRef();
        ASSERT_TRUE(file->Open(nullptr, dir.WidePath("seek.log").c_str(), kAccessRead, nullptr, nullptr, nullptr));
        EXPECT_EQ(FirstBodyByteOfNext(*file), 0);
        EXPECT_TRUE(Seek(*file, 1200));
        EXPECT_EQ(FirstBodyByteOfNext(*file), 11);
        EXPECT_TRUE(file->Close());
    }
}

TEST(DamagedIndex, RestorePointOnAPlaceThatIsGoneFailsTheMove) {
    Bytes bytes = FileWithIndex({IndexObject(0, TimeIndexPayload(8, 24, {}))});
    LogFile file = LogFile::Open(bytes);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(FirstBodyByteOfNext(*file), i);
    DWORD index = 0;
    ASSERT_TRUE(file->SetRestorePoint(&index));
    file.Stream().Bytes().resize(150);  // the file was cut behind our back
    EXPECT_FALSE(file->MoveToRestorePoint(index));
}

TEST(RestorePoints, AMoveThatFailsLeavesTheReaderWhereItStood) {
    // Two containers of ten objects; the second one's header is damaged
    // after a point was taken in it.
    Bytes first, second;
    for (uint32_t i = 0; i < 10; ++i) {
        Bytes a = GenericObject(20, 48, (i + 1) * 100, 2, static_cast<uint8_t>(i));
        Bytes b = GenericObject(20, 48, (i + 11) * 100, 2, static_cast<uint8_t>(i + 10));
        first.insert(first.end(), a.begin(), a.end());
        second.insert(second.end(), b.begin(), b.end());
    }
    Bytes firstContainer = StoredContainer(first);
    LogFile file = LogFile::Open(Concat({StatisticsBlock(), firstContainer, StoredContainer(second)}));
    DWORD start = 0, later = 0;
    ASSERT_TRUE(file->SetRestorePoint(&start));
    for (int i = 0; i < 12; ++i) ASSERT_EQ(FirstBodyByteOfNext(*file), i);
    ASSERT_TRUE(file->SetRestorePoint(&later));
    file.Stream().Bytes()[144 + firstContainer.size()] = 'X';

    ASSERT_TRUE(file->MoveToRestorePoint(start));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(FirstBodyByteOfNext(*file), i);
    EXPECT_FALSE(file->MoveToRestorePoint(later));
    EXPECT_EQ(FirstBodyByteOfNext(*file), 3);
    EXPECT_EQ(file->Statistics().objectsRead, 12u + 4u);
}

}  // namespace
}  // namespace orvek::test
