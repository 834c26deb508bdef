// A reader in provider mode: seeking and restore points are the provider's.
#include <gtest/gtest.h>

#include "ext/provider_support.h"
#include "orvek/orvek.h"

namespace orvek::test {
namespace {

// The reader tests open an empty stream, so whatever position or object count they see has to come
// from the provider and not from reading. Each one makes a request through an export and compares
// its result with the calls recorded by Control(). Features and the object count are set before
// OpenReader, which clears the record once the file is open.
class ProviderReader : public ProviderTest {
protected:
    HANDLE OpenReader() {
        // The stream has to exist before it can be opened for reading.
        Control()->PutStream(Wide("r.log").c_str(), "", 0);
        HANDLE file = KTCreateFileExW(Wide("r.log").c_str(), KT_ACCESS_READ, BarForm().c_str(), nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        Control()->ClearCalls();
        return file;
    }
    uint32_t ObjectsRead(HANDLE file) {
        FileStatistics statistics{};
        // The structure's size is filled in before the call; the other fields start at zero.
        statistics.size = sizeof statistics;
        EXPECT_TRUE(KTGetFileStatistics(file, &statistics));
        return statistics.objectsRead;
    }
};

TEST_F(ProviderReader, SeekingIsDelegated) {
    Control()->SetObjectsRead(17);
    HANDLE file = OpenReader();
    // The stream holds no objects after the reached place: nothing is held.
    EXPECT_FALSE(KTSeekTime(file, 1500000000ull, nullptr, nullptr, 0));
    EXPECT_TRUE(Called(Control(), "SeekTime(21,1500000000)"));
    EXPECT_TRUE(Called(Control(), "GetObjectsRead"));
    // No object was read from the empty stream, so 17 can only be the provider's count, taken over
    // after the seek. It is taken over even though the seek itself returned false.
    EXPECT_EQ(ObjectsRead(file), 17u);
    KTCloseHandle(file);
}

TEST_F(ProviderReader, AnUnknownObjectCountLeavesTheStatistics) {
    HANDLE file = OpenReader();
    KTSeekTime(file, 5, nullptr, nullptr, 0);
    EXPECT_TRUE(Called(Control(), "GetObjectsRead"));
    // No count was set here. The provider is still asked, but the statistics keep their 0.
    EXPECT_EQ(ObjectsRead(file), 0u);
    KTCloseHandle(file);
}

TEST_F(ProviderReader, WithoutSeekingTheReaderStaysWhereItIs) {
    Control()->SetFeatures(kTestAllFeatures & ~kTestSeek);
    HANDLE file = OpenReader();
    KTSeekTime(file, 5, nullptr, nullptr, 0);
    EXPECT_FALSE(Called(Control(), "SeekTime(21,5)"));
    KTCloseHandle(file);
}

TEST_F(ProviderReader, RestorePointsAreDelegated) {
    HANDLE file = OpenReader();
    DWORD first = 99, second = 99;
    ASSERT_TRUE(KTSetRestorePoint(file, &first));
    ASSERT_TRUE(KTSetRestorePoint(file, &second));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    EXPECT_TRUE(KTMoveToRestorePoint(file, 1));
    // Two points exist, numbered 0 and 1, so 2 is the first index out of range.
    EXPECT_FALSE(KTMoveToRestorePoint(file, 2));  // the provider refuses
    EXPECT_TRUE(KTClearAllRestorePoints(file));
    // Index 0 was valid until the points were cleared.
    EXPECT_FALSE(KTMoveToRestorePoint(file, 0));
    EXPECT_EQ(CountOf(Control(), "SetRestorePoint"), 2u);
    EXPECT_TRUE(Called(Control(), "MoveToRestorePoint(1)"));
    EXPECT_TRUE(Called(Control(), "ClearAllRestorePoints"));
    EXPECT_TRUE(KTCloseHandle(file));
}

TEST_F(ProviderReader, WithoutRestorePointsEveryRequestFails) {
    Control()->SetFeatures(kTestAllFeatures & ~kTestRestorePoints);
    HANDLE file = OpenReader();
    DWORD index = 0;
    EXPECT_FALSE(KTSetRestorePoint(file, &index));
    EXPECT_FALSE(KTMoveToRestorePoint(file, 0));
    EXPECT_FALSE(KTClearAllRestorePoints(file));
    KTCloseHandle(file);
}

TEST_F(ProviderReader, WritersHaveNoRestorePoints) {
    HANDLE file = KTCreateFileExW(Wide("w.log").c_str(), KT_ACCESS_WRITE, BarForm().c_str(), nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD index = 0;
    EXPECT_FALSE(KTSetRestorePoint(file, &index));
    // A writer is refused before the provider is asked.
    EXPECT_FALSE(Called(Control(), "SetRestorePoint"));
    KTCloseHandle(file);
}

}  // namespace
}  // namespace orvek::test
