// Member blocks: the scratch block's growth and its lent and free states,
// heap blocks while it is lent, and the limits on what one block may hold.
// The states are visible to a host only through the addresses it gets, so
// the tests look at addresses.
#include <gtest/gtest.h>

#include "objects/host_objects.h"

namespace orvek::test {
namespace {

using Request = YKTFile::MemberRequest;

class MemberBlocks : public ::testing::Test {
protected:
    DirectFile file;
    YScratchCache& scratch() { return file->MemberScratch(); }
};

TEST(MemberBlockGrowth, FirstBlockIsTheNextPowerOfTwoAboveTheTotal) {
    struct Case {
        uint64_t total;  // one member: rounded up to a multiple of 8 first
        uint32_t capacity;
    };
    const Case kCases[] = {{0, 1}, {1, 16}, {8, 16}, {9, 32}, {16, 32}, {100, 128}, {128, 256}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.total);
        DirectFile file;
        void* p = nullptr;
        Request request{&p, c.total};
        ASSERT_TRUE(file->AllocateMemberBlocks(&request, 1));
        EXPECT_EQ(p, file->MemberScratch().Buffer());
        EXPECT_EQ(file->MemberScratch().Capacity(), c.capacity);
        EXPECT_TRUE(file->MemberScratch().Used());
        file->ReleaseMemberBlock(p);
        EXPECT_FALSE(file->MemberScratch().Used());
    }
}

TEST_F(MemberBlocks, ScratchBlockGrowsOnlyWhenTheTotalExceedsIt) {
    struct Step {
        uint64_t total;
        uint32_t capacity;
        bool sameBlock;  // as the step before
    };
    // Each step is freed before the next, so the scratch block serves all.
    const Step kSteps[] = {{100, 128, false}, {128, 128, true}, {24, 128, true},
                           {129, 256, false}, {3, 256, true},   {0, 256, true}};
    void* previous = nullptr;
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.total);
        void* p = nullptr;
        Request request{&p, step.total};
        ASSERT_TRUE(file->AllocateMemberBlocks(&request, 1));
        EXPECT_EQ(p, scratch().Buffer());
        EXPECT_EQ(scratch().Capacity(), step.capacity);
        if (step.sameBlock) {
            EXPECT_EQ(p, previous);
        }
        previous = p;
        file->ReleaseMemberBlock(p);
        EXPECT_FALSE(scratch().Used());
        EXPECT_EQ(scratch().Buffer(), p);
    }
}

TEST_F(MemberBlocks, SharesAreRoundedToEightAndFollowEachOther) {
    void* a = nullptr;
    void* c = nullptr;
    void* d = nullptr;
    // The second member is absent: no pointer, no share.
    Request requests[] = {{&a, 5}, {nullptr, 0}, {&c, 9}, {&d, 0}};
    ASSERT_TRUE(file->AllocateMemberBlocks(requests, 4));
    auto* base = static_cast<uint8_t*>(a);
    EXPECT_EQ(static_cast<uint8_t*>(c), base + 8);
    EXPECT_EQ(static_cast<uint8_t*>(d), base + 24);
    EXPECT_EQ(scratch().Capacity(), 32u);  // total 24
    file->ReleaseMemberBlock(a);
}

TEST_F(MemberBlocks, HeapBlocksWhileTheScratchBlockIsLent) {
    void* first = nullptr;
    void* second = nullptr;
    void* third = nullptr;
    Request r1{&first, 40};
    Request r2{&second, 0};  // a zero-size heap block is still a block
    Request r3{&third, 16};
    ASSERT_TRUE(file->AllocateMemberBlocks(&r1, 1));
    ASSERT_TRUE(file->AllocateMemberBlocks(&r2, 1));
    ASSERT_TRUE(file->AllocateMemberBlocks(&r3, 1));
    EXPECT_EQ(first, scratch().Buffer());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);

    // Heap blocks leave the scratch block lent; giving it back frees it.
    file->ReleaseMemberBlock(second);
    EXPECT_TRUE(scratch().Used());
    file->ReleaseMemberBlock(first);
    EXPECT_FALSE(scratch().Used());
    file->ReleaseMemberBlock(third);
    EXPECT_FALSE(scratch().Used());
    EXPECT_EQ(scratch().Buffer(), first);
}

TEST_F(MemberBlocks, BlocksTooLargeOrWrappingAreRefused) {
    struct Case {
        const char* name;
        uint64_t sizes[4];
    };
    const Case kCases[] = {
        {"one share beyond the limit", {variable::kMaxMemberBlock + 1, 0, 0, 0}},
        {"a share that wraps 32 bits when rounded", {0xFFFFFFF9u, 0, 0, 0}},
        {"shares that wrap 32 bits together", {0x80000000u, 0x80000000u, 8, 0}},
        {"a share that wraps 64 bits when rounded", {UINT64_MAX - 2, 0, 0, 0}},
        {"four shares that wrap 64 bits together", {UINT64_MAX / 4, UINT64_MAX / 4, UINT64_MAX / 4, UINT64_MAX / 4}},
    };
    int marker = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        void* p[4] = {&marker, &marker, &marker, &marker};
        Request requests[4] = {{&p[0], c.sizes[0]}, {&p[1], c.sizes[1]}, {&p[2], c.sizes[2]}, {&p[3], c.sizes[3]}};
        EXPECT_FALSE(file->AllocateMemberBlocks(requests, 4));
        for (void* q : p) EXPECT_EQ(q, nullptr);
        EXPECT_FALSE(scratch().Used());
    }
    // A refusal while the scratch block is free leaves it as it was.
    void* small = nullptr;
    Request ok{&small, 8};
    ASSERT_TRUE(file->AllocateMemberBlocks(&ok, 1));
    file->ReleaseMemberBlock(small);
    void* big = &marker;
    Request refused{&big, variable::kMaxMemberBlock + 8};
    EXPECT_FALSE(file->AllocateMemberBlocks(&refused, 1));
    EXPECT_EQ(big, nullptr);
    EXPECT_EQ(scratch().Buffer(), small);
    EXPECT_EQ(scratch().Capacity(), 16u);
}

TEST_F(MemberBlocks, ReleasingNullDoesNothing) {
    file->ReleaseMemberBlock(nullptr);
    EXPECT_EQ(scratch().Buffer(), nullptr);
    EXPECT_FALSE(scratch().Used());
}

// ---- the same states seen through reads and frees

class ScratchThroughReads : public ::testing::Test {
protected:
    // A file holding n type-6 objects with texts of 5 and 0 bytes.
    static Bytes ObjectsOfType6(int n) {
        LogFile writer = LogFile::Writer();
        for (int i = 0; i < n; ++i) {
            HostObject object(6, {5, 0}, static_cast<uint8_t>(i + 1));
            EXPECT_TRUE(writer->WriteObjectInternal(object.Header(), false));
        }
        EXPECT_TRUE(writer->FlushBuffers(1));
        return StoredObjects(writer);
    }

    static char* FirstText(ReadTarget& target) {
        return reinterpret_cast<char*>(PointerAt(target.raw, variable::LayoutForType(6)->members[0]));
    }

    bool Read(LogFile& file, ReadTarget& target) {
        return file->PeekObject(target.Header()) && file->ReadObject(target.Header());
    }
};

TEST_F(ScratchThroughReads, FirstReadCreatesThe32ByteBlock) {
    LogFile file = FileHolding(ObjectsOfType6(1));
    ASSERT_TRUE(file.Opened());
    ReadTarget target;
    ASSERT_TRUE(Read(file, target));
    EXPECT_EQ(FirstText(target), reinterpret_cast<char*>(file->MemberScratch().Buffer()));
    EXPECT_EQ(file->MemberScratch().Capacity(), 32u);  // the block needs 16
    EXPECT_TRUE(file->FreeObject(target.Header()));
    EXPECT_FALSE(file->MemberScratch().Used());
}

TEST_F(ScratchThroughReads, FreedBlockIsReused) {
    LogFile file = FileHolding(ObjectsOfType6(3));
    ASSERT_TRUE(file.Opened());
    ReadTarget a, b, c;
    ASSERT_TRUE(Read(file, a));
    char* first = FirstText(a);
    ASSERT_TRUE(file->FreeObject(a.Header()));
    ASSERT_TRUE(Read(file, b));
    EXPECT_EQ(FirstText(b), first);
    ASSERT_TRUE(file->FreeObject(b.Header()));
    ASSERT_TRUE(Read(file, c));
    EXPECT_EQ(FirstText(c), first);
    ASSERT_TRUE(file->FreeObject(c.Header()));
}

TEST_F(ScratchThroughReads, FreesInEitherOrder) {
    for (bool secondFirst : {true, false}) {
        SCOPED_TRACE(secondFirst ? "second freed first" : "first freed first");
        LogFile file = FileHolding(ObjectsOfType6(3));
        ASSERT_TRUE(file.Opened());
        ReadTarget a, b;
        ASSERT_TRUE(Read(file, a));
        ASSERT_TRUE(Read(file, b));
        uint8_t* block = file->MemberScratch().Buffer();
        EXPECT_EQ(FirstText(a), reinterpret_cast<char*>(block));
        EXPECT_NE(FirstText(b), reinterpret_cast<char*>(block));
        if (secondFirst) {
            ASSERT_TRUE(file->FreeObject(b.Header()));
            EXPECT_TRUE(file->MemberScratch().Used());
            ASSERT_TRUE(file->FreeObject(a.Header()));
        } else {
            ASSERT_TRUE(file->FreeObject(a.Header()));
            EXPECT_FALSE(file->MemberScratch().Used());
            ASSERT_TRUE(file->FreeObject(b.Header()));
        }
        EXPECT_FALSE(file->MemberScratch().Used());
        EXPECT_EQ(file->MemberScratch().Buffer(), block);
        // The next read takes the scratch block again.
        ReadTarget c;
        ASSERT_TRUE(Read(file, c));
        EXPECT_EQ(FirstText(c), reinterpret_cast<char*>(block));
        ASSERT_TRUE(file->FreeObject(c.Header()));
    }
}

TEST_F(ScratchThroughReads, FreeingTwiceReleasesNothingTheSecondTime) {
    LogFile file = FileHolding(ObjectsOfType6(2));
    ASSERT_TRUE(file.Opened());
    ReadTarget a, b;
    ASSERT_TRUE(Read(file, a));
    ASSERT_TRUE(Read(file, b));  // a heap block
    ASSERT_TRUE(file->FreeObject(b.Header()));
    EXPECT_TRUE(file->FreeObject(b.Header()));  // would be a double free of the heap block
    ASSERT_TRUE(file->FreeObject(a.Header()));
}

}  // namespace
}  // namespace orvek::test
