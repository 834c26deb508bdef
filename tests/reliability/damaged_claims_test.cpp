// Sizes that a damaged file claims are weighed against the bytes that are
// really there before the reader allocates for them: a file of a few hundred
// bytes must not make it reserve megabytes or gigabytes.
#include <gtest/gtest.h>

#include <cstring>

#include "fakes/log_files.h"
#include "objects/host_objects.h"

namespace orvek::test {
namespace {

// Far beyond anything the small files below can back.
constexpr uint32_t kHugeClaim = 0xF0000000u;
// What the reader may hold for them at most: the caches of one open.
constexpr uint32_t kModestCapacity = 1u << 20;

Bytes FileOf(const Bytes& container) { return Concat({StatisticsBlock(), container}); }

// Peeks and reads the first object into a zeroed structure.
bool ReadFirst(LogFile& file) {
    ReadTarget target(0);
    if (!file->PeekObject(target.Header())) return false;
    return file->ReadObject(target.Header()) != 0;
}

TEST(DamagedClaims, ContainerSizesBeyondTheFileFailWithoutGrowingTheUnpackCache) {
    const Bytes payload = GenericObject(20, 48, 7);
    struct Case {
        const char* name;
        Bytes container;
    };
    Bytes longerThanFile = StoredContainer(payload);
    Put32(longerThanFile, 8, kHugeClaim);  // objectSize: a stored size the stream never holds
    Bytes deflatedOverclaim = DeflatedContainer(payload);
    Put32(deflatedOverclaim, format::kContainerUnpackedSizeOffset, kHugeClaim);  // beyond deflate's ratio
    const Case cases[] = {{"stored size beyond the end", longerThanFile},
                          {"deflated size beyond any ratio", deflatedOverclaim}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFile file = LogFile::Open(FileOf(c.container));
        ASSERT_TRUE(file.Opened());
        EXPECT_FALSE(ReadFirst(file));
        ASSERT_NE(file->UnpackCache(), nullptr);
        EXPECT_LE(file->UnpackCache()->Capacity(), kModestCapacity);
    }
}

TEST(DamagedClaims, StoredContainerIsSizedByItsStoredBytesNotItsClaim) {
    // A stored container that claims more than it stores still serves what
    // it stores; only its claim was wrong.
    const Bytes payload = Concat({GenericObject(20, 48, 7), GenericObject(21, 40, 8)});
    Bytes container = ContainerWithHeader(format::kCompressionStored, kHugeClaim, payload);
    LogFile file = LogFile::Open(FileOf(container));
    ASSERT_TRUE(file.Opened());
    EXPECT_TRUE(ReadFirst(file));
    EXPECT_TRUE(ReadFirst(file));
    EXPECT_LE(file->UnpackCache()->Capacity(), kModestCapacity);
}

// Type 32 stores a data member behind a 64-byte fixed part, its length at 56.
Bytes Type32WithMemberClaim(uint32_t memberLength, uint32_t bytesBehind) {
    const uint32_t fixed = 64;
    Bytes object(fixed + bytesBehind, 0x5A);
    Put32(object, 0, format::kObjectSignature);
    Put16(object, 4, 32);
    Put16(object, 6, 1);
    Put32(object, 8, fixed + memberLength);
    Put32(object, 12, 32);
    Put32(object, 16, KT_TIME_UNIT_NANOS);
    Put64(object, 24, 1000);
    Put32(object, 56, memberLength);
    Put32(object, 60, 0);
    return object;
}

TEST(DamagedClaims, MemberLengthsBeyondTheFileAreRefusedBeforeAllocating) {
    struct Case {
        const char* name;
        uint32_t memberLength;
        bool reads;
    };
    const Case cases[] = {{"member that is there", 16, true},
                          {"member of hundreds of megabytes", 0x20000000u, false},
                          {"member near the largest block", 0x7FFFFF00u, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes object = Type32WithMemberClaim(c.memberLength, 16);
        LogFile file = LogFile::Open(FileOf(StoredContainer(object)));
        ASSERT_TRUE(file.Opened());
        ReadTarget target(0);
        ASSERT_TRUE(file->PeekObject(target.Header()));
        EXPECT_EQ(file->ReadObject(target.Header()) != 0, c.reads);
        if (c.reads) file->FreeObject(target.Header());
        EXPECT_LE(file->MemberScratch().Capacity(), kModestCapacity);
    }
}

}  // namespace
}  // namespace orvek::test
