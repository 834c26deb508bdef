// Opening: the statistics block at open, the caches of each mode, and the
// file object's COM identity.
#include <gtest/gtest.h>

#include "core/logging_system_time.h"
#include "fakes/log_files.h"

namespace orvek::test {
namespace {

TEST(Open, AcceptsBlocksOfOtherSizesAndRefusesForeignFiles) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool opens;
    };
    Bytes object = StoredContainer(GenericObject(20, 40));
    // Each patched block differs from a valid one in a single byte, so a refusal can only come
    // from that byte.
    auto patched = [](size_t offset, uint8_t value) {
        Bytes block = StatisticsBlock();
        block[offset] = value;
        return block;
    };
    Bytes hugeBlock = StatisticsBlock();
    Put32(hugeBlock, 4, 0x80000008u);  // blockSize - 8 is negative as a signed number
    Bytes cutBlock = StatisticsBlock();
    // The size field at offset 4 was written before the cut and still claims the full 144 bytes,
    // of which 100 are left.
    cutBlock.resize(100);
    Bytes tinyBlock = StatisticsBlock();
    // Size 8 covers no more than the signature and the size field itself. It is refused while the
    // block of 9 opens, which pins the lower bound from both sides.
    Put32(tinyBlock, 4, 8);
    const Case cases[] = {
        {"block of 144", Concat({StatisticsBlock(), object}), true},
        {"block of 100", Concat({StatisticsBlock(100), object}), true},
        {"block of 200", Concat({StatisticsBlock(200), object}), true},
        {"block of 9", StatisticsBlock(9), true},
        {"first byte", patched(0, 'X'), false},
        {"second byte", patched(1, 'X'), false},
        {"third byte", patched(2, 'X'), false},
        {"fourth byte", patched(3, 'X'), false},
        {"blockSize 8", tinyBlock, false},
        {"blockSize 2^31 + 8", hugeBlock, false},
        {"shorter than 8 bytes", Bytes{'L', 'O', 'G', 'G', 144}, false},
        {"shorter than its block", cutBlock, false},
        {"empty file", Bytes{}, false},
    };
    for (const Case& c : cases) {
        // Reading and updating both start from an existing block, so they must reach the same
        // verdict on each case.
        for (DWORD access : {kAccessRead, kAccessUpdate}) {
            LogFile file = LogFile::Open(c.bytes, access);
            EXPECT_EQ(file.Opened(), c.opens) << c.what << " access " << std::hex << access;
        }
    }
}

TEST(Open, FillsTheLiveStatisticsFromTheBlock) {
    Bytes block = StatisticsBlock();
    // The patched values all differ from one another, so a field filled from a wrong offset shows
    // up as a mismatch.
    block[12] = 7;   // application id
    block[14] = 1;   // major
    block[15] = 2;   // minor
    block[36] = 3;   // build
    // The bytes opened are the block alone, far fewer than the 1000 claimed here; opening takes
    // the figure over as it stands.
    Put64(block, 16, 1000);
    Put64(block, 24, 2000);
    Put32(block, 32, 42);
    Put16(block, 40, 2026);  // start year
    Put16(block, 56, 2027);  // last year
    LogFile file = LogFile::Open(block);
    ASSERT_TRUE(file.Opened());
    const FileStatistics& s = file->Statistics();
    EXPECT_EQ(s.size, 136u);
    EXPECT_EQ(s.applicationId, 7u);
    EXPECT_EQ(s.applicationMajor, 1u);
    EXPECT_EQ(s.applicationMinor, 2u);
    EXPECT_EQ(s.applicationBuild, 3u);
    EXPECT_EQ(s.fileSize, 1000u);
    EXPECT_EQ(s.uncompressedSize, 2000u);
    EXPECT_EQ(s.objectCount, 42u);
    // This counts what was read through the open file, so it starts at 0 although the block speaks
    // of 42 objects.
    EXPECT_EQ(s.objectsRead, 0u);
    EXPECT_EQ(s.measurementStartTime.wYear, 2026u);
    EXPECT_EQ(s.lastObjectTime.wYear, 2027u);
}

TEST(Open, EachModeGetsItsCaches) {
    LogFile reader = LogFile::Open(StatisticsBlock());
    EXPECT_TRUE(reader->HasReadCache());
    EXPECT_EQ(reader->WriteCache(), nullptr);
    ASSERT_NE(reader->UnpackCache(), nullptr);
    // 135168 bytes, 4096 more than the write cache of a writer checked below.
    EXPECT_EQ(reader->UnpackCache()->Capacity(), 131072u + 4096u);

    // Update mode reads existing objects and writes new ones, so it needs the caches of both
    // sides.
    LogFile update = LogFile::Open(StatisticsBlock(), kAccessUpdate);
    EXPECT_TRUE(update->HasReadCache());
    EXPECT_NE(update->WriteCache(), nullptr);
    EXPECT_NE(update->UnpackCache(), nullptr);

    LogFile writer = LogFile::Writer();
    EXPECT_FALSE(writer->HasReadCache());
    ASSERT_NE(writer->WriteCache(), nullptr);
    EXPECT_EQ(writer->WriteCache()->Capacity(), 131072u);
    EXPECT_EQ(writer->UnpackCache(), nullptr);
}

TEST(Open, ReaderStartsAtTheFirstObjectBehindTheBlock) {
    LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(GenericObject(20, 40))}));
    // The container follows the 144-byte block directly, and offset 0 is the start of that
    // container's payload. A position therefore takes two numbers: where the container lies and
    // where in its payload the object begins.
    EXPECT_EQ(file->FirstObjectPosition().containerPosition, 144u);
    EXPECT_EQ(file->FirstObjectPosition().payloadOffset, 0u);
    EXPECT_EQ(file->StreamPosition(), 144u);
}

TEST(Open, ReaderCloseReleasesTheStreamBeforeTheObject) {
    LogFile file = LogFile::Open(StatisticsBlock());
    // One reference besides the file object's own keeps the stream alive, so its count can still
    // be read after Close has dropped the other.
    EXPECT_EQ(file.Stream().References(), 2);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.Stream().References(), 1);
}

TEST(Identity, AnswersItsThreeViewsAndNothingElse) {
    LogFile file = LogFile::Writer();
    YKTFile* object = &*file;
    struct Case {
        const IID* iid;
        void* view;
    };
    // With several interface bases, each cast yields its own address, so the views are compared
    // after the exact cast. IUnknown and ILoggingConsumer share one pointer, since COM tells
    // objects apart by their IUnknown address.
    const Case cases[] = {
        {&IID_IUnknown, static_cast<ILoggingConsumer2*>(object)},
        {&IID_ILoggingConsumer, static_cast<ILoggingConsumer2*>(object)},
        {&IID_ISynchronizeEvent, static_cast<ISynchronizeEvent*>(object)},
        {&IID_IMetadataConsumer, static_cast<IMetadataConsumer*>(object)},
    };
    for (const Case& c : cases) {
        void* view = nullptr;
        ASSERT_EQ(object->QueryInterface(*c.iid, &view), S_OK);
        EXPECT_EQ(view, c.view);
        // A successful QueryInterface hands out a counted reference, which is given back in each
        // round.
        object->Release();
    }
    // The pointer starts out non-null, so finding it null afterwards proves that the failing call
    // cleared it.
    void* view = &view;
    EXPECT_EQ(object->QueryInterface(IID_IStream, &view), E_NOINTERFACE);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(YKTFile::FromHandle(object->Handle()), object);
}

TEST(Identity, PlainFileStreamHasNoNotificationHandle) {
    LogFile file = LogFile::Writer();
    HANDLE event = nullptr;
    // The object hands out ISynchronizeEvent all the same, as the test above shows; only the
    // result of these calls tells whether the stream offers a handle.
    EXPECT_EQ(file->SetEventHandle(&event), E_NOINTERFACE);
    EXPECT_EQ(file->GetHandle(&event), E_NOINTERFACE);
}

TEST(SystemTimeObject, GetsAndSetsEachFieldByItsSlot) {
    // Two references are held from the query on, one from AddRef and one from QueryInterface, and
    // the two Release calls at the end match them.
    auto* time = new YLoggingSystemTime();
    time->AddRef();
    ILoggingSystemTime* view = nullptr;
    ASSERT_EQ(time->QueryInterface(IID_ILoggingSystemTime, reinterpret_cast<void**>(&view)), S_OK);
    EXPECT_EQ(view->SetYear(0x12026), S_OK);  // only the low 16 bits are kept
    view->SetMonth(12);
    view->SetDayOfWeek(2);
    view->SetDay(22);
    view->SetHour(23);
    view->SetMinute(59);
    view->SetSecond(58);
    view->SetMilliseconds(999);
    WORD fields[8] = {};
    view->GetYear(&fields[0]);
    view->GetMonth(&fields[1]);
    view->GetDayOfWeek(&fields[2]);
    view->GetDay(&fields[3]);
    view->GetHour(&fields[4]);
    view->GetMinute(&fields[5]);
    view->GetSecond(&fields[6]);
    view->GetMilliseconds(&fields[7]);
    // The order is that of SYSTEMTIME, with the day of the week before the day. No two values are
    // equal, so a getter or setter wired to a neighbouring slot would be noticed.
    const WORD expected[8] = {0x2026, 12, 2, 22, 23, 59, 58, 999};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fields[i], expected[i]) << i;
    EXPECT_EQ(view->GetYear(nullptr), E_POINTER);
    void* other = &other;
    EXPECT_EQ(view->QueryInterface(IID_IStream, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Clear is called on the object and its effect read through the interface, which shows that
    // both work on the same fields.
    time->Clear();
    view->GetYear(&fields[0]);
    EXPECT_EQ(fields[0], 0u);
    view->Release();
    time->Release();
}

}  // namespace
}  // namespace orvek::test
