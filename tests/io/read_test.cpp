// The read path: objects back in stored order across containers, the secure
// read, skipping and freeing, and every kind of damaged input failing
// cleanly.
#include <gtest/gtest.h>

#include <cstring>

#include "fakes/log_files.h"
#include "orvek/objects.h"

namespace orvek::test {
namespace {

// Payload size in bytes, 128 KiB, that the tests below use to build data certain to fill several
// containers. With 48-byte objects, 2730 of them (131040 bytes) fit in one.
constexpr uint32_t kContainer = 131072;

// The second argument is true because the bytes are already in stored form. The test that writes a
// structure with member pointers passes false instead.
BOOL Write(LogFile& file, Bytes object) {
    return file->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true);
}

// Peeks and reads the next object whole; empty when the peek fails.
Bytes ReadNext(LogFile& file) {
    ObjectHeader header{};
    if (!file->PeekObject(&header)) return {};
    // At least 16 bytes are allocated even when the header claims fewer, because the whole base
    // header is copied in next. A claimed size of 8 would otherwise make the copy overrun the
    // buffer.
    Bytes object(std::max<uint32_t>(header.objectSize, 16), 0);
    std::memcpy(object.data(), &header, sizeof header);
    // The read finds the peeked header at the start of the buffer and fills in the rest. A failed
    // read also gives an empty result, so a comparison with a real object fails in either case.
    if (!file->ReadObject(reinterpret_cast<ObjectHeader*>(object.data()))) return {};
    return object;
}

// Objects of many sizes and types, some raw, spanning container seams.
std::vector<Bytes> SampleObjects(size_t totalBytes) {
    std::vector<Bytes> objects;
    size_t total = 0;
    // The size is tested before an object is added, so the sum ends at or just past the requested
    // total. Sizes run from 37 to 3036: i = 0 gives 37, i = 1 gives 37 + 1919 = 1956, i = 2 gives
    // 37 + 838 = 875. Every fifth object takes a type from 140 upwards, the others one from 21 to
    // 29.
    for (uint32_t i = 0; total < totalBytes; ++i) {
        uint32_t size = 37 + (i * 7919) % 3000;
        uint32_t type = i % 5 == 0 ? 140 + i % 50 : 20 + i % 10;
        objects.push_back(GenericObject(type, size, i * 1000ull, 2, static_cast<uint8_t>(i)));
        total += size;
    }
    return objects;
}

// Writes the objects at the given compression level and returns the file's bytes. An empty result
// means that a write or the close failed, so callers must assert on it before parsing. The
// contents are taken only after the close, which still appends the index objects.
Bytes WrittenFile(const std::vector<Bytes>& objects, uint32_t level) {
    LogFile file = LogFile::Writer();
    file->SetWriteOptions(level, 0);
    for (const Bytes& object : objects) {
        if (!Write(file, object)) return {};
    }
    if (!file.Close()) return {};
    return file.Contents();
}

TEST(ReadPath, RoundTripsAcrossContainersAtBothLevels) {
    const std::vector<Bytes> objects = SampleObjects(3 * kContainer + 5000);
    for (uint32_t level : {0u, 6u}) {
        SCOPED_TRACE(level);
        Bytes bytes = WrittenFile(objects, level);
        ASSERT_FALSE(bytes.empty());
        // 3 * 131072 + 5000 = 398216 bytes cannot fit in three containers. Parsing starts behind
        // the 144-byte block and stops at the index region, whose position is stored at offset 72,
        // so index containers do not help to reach the four.
        EXPECT_GE(ParseContainers(bytes, 144, Get64(bytes, 72)).size(), 4u);

        LogFile file = LogFile::Open(bytes);
        ASSERT_TRUE(file.Opened());
        for (size_t i = 0; i < objects.size(); ++i) ASSERT_EQ(ReadNext(file), objects[i]) << "object " << i;
        // The index objects of the close follow, then the end.
        Bytes index = ReadNext(file);
        ASSERT_FALSE(index.empty());
        EXPECT_EQ(Get32(index, 12), 115u);
        // One index object of type 115 has been read by now as well, yet the count must equal the
        // number of written objects: index objects are returned but not counted.
        EXPECT_EQ(file->Statistics().objectsRead, objects.size());
    }
}

TEST(ReadPath, RoundTripsWhenCompressedPayloadsCrossTheReadCache) {
    // Bytes that do not compress give payloads of about a container's size,
    // which continue behind what one refill of the read cache holds and are
    // gathered first; the small payloads of compressible objects lie inside
    // it and are inflated where they lie. Both kinds alternate here.
    std::vector<Bytes> objects;
    // A fixed seed makes the noise, and so the container sizes, the same on every run. The
    // unsigned multiplication wraps by definition, and the top byte is taken because the low bits
    // of such a generator repeat quickly.
    uint32_t state = 1;
    size_t total = 0;
    for (uint32_t i = 0; total < 6 * kContainer; ++i) {
        Bytes object = GenericObject(20 + i % 3, 64 + i % 200, i * 10ull, 2, static_cast<uint8_t>(i));
        // The choice switches each time another 131072 bytes have been produced: noise for totals
        // below 131072, regular bytes up to 262143, then noise again, three stretches of each in
        // all. Bytes from 32 on are replaced, which leaves the header intact.
        if ((total / kContainer) % 2 == 0) {
            for (size_t b = 32; b < object.size(); ++b) {
                state = state * 1103515245u + 12345u;
                object[b] = static_cast<uint8_t>(state >> 24);
            }
        }
        total += object.size();
        objects.push_back(object);
    }
    Bytes bytes = WrittenFile(objects, 6);
    ASSERT_FALSE(bytes.empty());
    size_t large = 0, small = 0;
    for (const StoredContainerInfo& c : ParseContainers(bytes, 144, Get64(bytes, 72)))
        ++(c.objectSize > kContainer / 2 ? large : small);
    // The stretches need not line up exactly with the containers, so a container can hold some of
    // both kinds. Hence at least two of each are required and not three.
    EXPECT_GE(large, 2u);
    EXPECT_GE(small, 2u);

    LogFile file = LogFile::Open(bytes);
    ASSERT_TRUE(file.Opened());
    for (size_t i = 0; i < objects.size(); ++i) ASSERT_EQ(ReadNext(file), objects[i]) << "object " << i;
}

TEST(ReadPath, PassesOverEmptyContainersAndMixesStoredAndDeflated) {
    Bytes a = GenericObject(20, 61, 1), b = GenericObject(21, 100, 2), c = GenericObject(22, 48, 3);
    Bytes bytes = Concat({StatisticsBlock(), StoredContainer(a), StoredContainer({}), DeflatedContainer(b),
                          DeflatedContainer({}), StoredContainer(c)});
    LogFile file = LogFile::Open(bytes);
    ASSERT_TRUE(file.Opened());
    // The empty containers stand between the objects, so each of the next two reads must pass over
    // one to reach its object.
    EXPECT_EQ(ReadNext(file), a);
    EXPECT_EQ(ReadNext(file), b);
    EXPECT_EQ(ReadNext(file), c);
    ObjectHeader header{};
    // Reaching the end must be a lasting state: a repeated peek may neither succeed nor start
    // over.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(file->PeekObject(&header)) << "peek " << i << " after the end";
}

TEST(ReadPath, LongRunsOfEmptyContainersDoNotExhaustTheStack) {
    Bytes bytes = StatisticsBlock();
    Bytes empty = StoredContainer({});
    // A reader that called itself once for each empty container would use up its stack on this
    // many. One that loops reaches the object behind them.
    for (int i = 0; i < 200000; ++i) bytes.insert(bytes.end(), empty.begin(), empty.end());
    Bytes object = GenericObject(20, 64);
    Bytes last = StoredContainer(object);
    bytes.insert(bytes.end(), last.begin(), last.end());
    LogFile file = LogFile::Open(bytes);
    EXPECT_EQ(ReadNext(file), object);
}

TEST(ReadPath, LongerBlockIsSkippedAndTheFirstObjectLiesBehindIt) {
    Bytes a = GenericObject(20, 48, 1), b = GenericObject(21, 52, 2);
    // The block is 200 bytes long instead of the usual 144, so the first container starts at 200.
    // A reader that assumed a fixed block size would look for it inside the block.
    Bytes bytes = Concat({StatisticsBlock(200), StoredContainer(Concat({a, b}))});
    LogFile file = LogFile::Open(bytes);
    ASSERT_TRUE(file.Opened());
    EXPECT_EQ(file->FirstObjectPosition().containerPosition, 200u);
    EXPECT_EQ(ReadNext(file), a);
    EXPECT_EQ(ReadNext(file), b);
    // Rewinding to the first object, as seeking and metadata do, finds it.
    ASSERT_TRUE(file->PositionAt(file->FirstObjectPosition()));
    EXPECT_EQ(ReadNext(file), a);
}

TEST(ReadPath, ShorterBlockKeepsTheFieldsItDoesNotCover) {
    Bytes block = StatisticsBlock(100);
    // The file size field at offset 16 lies inside the 100 stored bytes, so 777 must arrive in the
    // statistics. The container then starts at 100, and the object in it must still be found.
    Put64(block, 16, 777);
    LogFile file = LogFile::Open(Concat({block, StoredContainer(GenericObject(20, 40))}));
    ASSERT_TRUE(file.Opened());
    EXPECT_EQ(file->Statistics().fileSize, 777u);
    EXPECT_EQ(file->StatisticsBlock().indexRegionPosition, 0u);
    EXPECT_EQ(ReadNext(file), GenericObject(20, 40));
}

TEST(ReadPath, SecureReadCutsOrZeroFillsToTheDeclaredLength) {
    Bytes object = GenericObject(1, 48, 5, 2, 1);
    // The object has 48 bytes: a length of 40 drops its last 8, a length of 64 asks for 16 more
    // than it has. Each length gets a fresh file because the read consumes the object.
    for (size_t length : {size_t{40}, size_t{64}}) {
        SCOPED_TRACE(length);
        LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(object)}));
        // Filling with 0xEE rather than zero shows whether the reader really wrote the zeros of
        // the tail, and whether it wrote past the declared length.
        Bytes buffer(length + 8, 0xEE);  // a guard behind the declared length
        ASSERT_TRUE(file->PeekObject(reinterpret_cast<ObjectHeader*>(buffer.data())));
        ASSERT_TRUE(file->ReadObjectSecure(reinterpret_cast<ObjectHeader*>(buffer.data()), length));
        Bytes expected = object;
        expected.resize(length, 0);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(length)), expected);
        EXPECT_EQ(buffer[length], 0xEE);
    }
}

TEST(ReadPath, SecureReadIntoAShorterStructureKeepsNoMemberMemory) {
    char first[] = "hello", second[] = "abc";
    ObjectType6 object{};
    // The stored size is 48 bytes of fixed part plus the texts of 5 and 3 bytes, 56 in all. The
    // terminating zeros of the two arrays are not counted.
    object.header = ObjectHeader32{0x4A424F4Cu, 32, 1, 48 + 5 + 3, 6, 0, 0, 0, 0};
    object.length32 = 5;
    object.length36 = 3;
    object.member40 = first;
    object.member44 = second;
    LogFile writer = LogFile::Writer();
    // One object is written for each of the two lengths tried below, since all reads go through
    // the same handle.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(writer->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(&object), false));
    ASSERT_TRUE(writer.Close());

    LogFile file = LogFile::Open(writer.Contents());
    for (size_t length : {size_t{40}, size_t{44}}) {
        SCOPED_TRACE(length);
        ObjectType6 cut{};
        ASSERT_TRUE(file->PeekObject(reinterpret_cast<ObjectHeader*>(&cut)));
        ASSERT_TRUE(file->ReadObjectSecure(reinterpret_cast<ObjectHeader*>(&cut), length));
        EXPECT_EQ(cut.length32, 5u);
        // Whatever pointer fits the cut holds nothing to free, and the scratch
        // block is free again for the next object.
        if (offsetof(ObjectType6, member40) + sizeof(char*) <= length) {
            // With 4-byte pointers the member ends at byte 44, so this is checked for the length
            // of 44. With 8-byte pointers it ends at 48 and is cut by both lengths.
            EXPECT_EQ(cut.member40, nullptr);
        }
        EXPECT_FALSE(file->MemberScratch().Used());
    }
}

TEST(ReadPath, WriteOnlyHandleReadsNothingAndStaysWritable) {
    LogFile file = LogFile::Writer();
    Bytes header = GenericObject(20, 48);
    auto* object = reinterpret_cast<ObjectHeader*>(header.data());
    EXPECT_FALSE(file->PeekObject(object));
    EXPECT_FALSE(file->ReadObject(object));
    EXPECT_FALSE(file->ReadObjectSecure(object, header.size()));
    EXPECT_FALSE(file->SkipObject(object));
    ASSERT_TRUE(file->WriteObjectInternal(object, true));
    ASSERT_TRUE(file.Close());
    LogFile reader = LogFile::Open(file.Contents());
    // The buffer given to the four refused calls is the one written afterwards. Comparing with a
    // newly made object therefore also proves that none of those calls changed it.
    EXPECT_EQ(ReadNext(reader), GenericObject(20, 48));
}

TEST(ReadPath, RawObjectsAreReadBehindTheirBaseHeader) {
    Bytes raw = GenericObject(200, 24, 0, 0, 9);
    // Sets the header size to 16, the base header alone, so the remaining 8 of the 24 bytes are
    // body and must be delivered unchanged.
    Put16(raw, 4, 16);
    Bytes next = GenericObject(20, 40);
    LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(Concat({raw, next}))}));
    Bytes got = ReadNext(file);
    EXPECT_EQ(got, raw);
    EXPECT_TRUE(file->FreeObject(reinterpret_cast<ObjectHeader*>(got.data())));
    EXPECT_EQ(ReadNext(file), next);
}

TEST(ReadPath, SkipRefusesASizeBelowTheHeaderAndCountsWhatItPasses) {
    Bytes a = GenericObject(20, 48), index = GenericObject(115, 48), b = GenericObject(21, 40);
    LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(Concat({a, index, b}))}));
    ObjectHeader header{};
    ASSERT_TRUE(file->PeekObject(&header));
    ObjectHeader bad = header;
    // An object of 20 bytes cannot hold its header of 32, so the skip is refused. The refusal must
    // not move the reader, because the skip with the true header has to succeed right after it.
    bad.headerSize = 32;
    bad.objectSize = 20;
    EXPECT_FALSE(file->SkipObject(&bad));
    EXPECT_TRUE(file->SkipObject(&header));
    EXPECT_EQ(ReadNext(file), index);  // returned like any object, not counted
    EXPECT_EQ(file->Statistics().objectsRead, 1u);
    EXPECT_EQ(ReadNext(file), b);
    EXPECT_EQ(file->Statistics().objectsRead, 2u);
}

TEST(ReadPath, FreeLeavesTheReaderAlone) {
    Bytes a = GenericObject(20, 48), b = GenericObject(21, 40);
    LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(Concat({a, b}))}));
    Bytes got = ReadNext(file);
    ObjectHeader header{};
    ASSERT_TRUE(file->PeekObject(&header));
    EXPECT_EQ(file->LastReadConsumed(), 0);
    // The first object is freed between the peek and the read of the second. If freeing touched
    // the reader's state, the read below would no longer deliver the second object.
    EXPECT_TRUE(file->FreeObject(reinterpret_cast<ObjectHeader*>(got.data())));
    EXPECT_EQ(file->LastReadConsumed(), 0);
    Bytes second(header.objectSize);
    std::memcpy(second.data(), &header, sizeof header);
    ASSERT_TRUE(file->ReadObject(reinterpret_cast<ObjectHeader*>(second.data())));
    EXPECT_EQ(second, b);
}

TEST(ReadPath, CanMessagesOfTheSecondFormatPresentAsTheFirst) {
    Bytes message = GenericObject(86, 72, 10, 2, 4);
    // Alone, the message ends its payload; followed by another object it
    // lies inside it.
    for (Bytes payload : {message, Concat({message, GenericObject(20, 40)})}) {
        SCOPED_TRACE(payload.size());
        LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(payload)}));
        file->SetCanMessagesFormatV1(true);
        // Room for the 48 bytes of a type 1 object plus 8 guard bytes. The peek still reports the
        // stored 72, so a read that trusted this size would write 24 bytes too many.
        Bytes buffer(48 + 8, 0xEE);
        auto* header = reinterpret_cast<ObjectHeader*>(buffer.data());
        ASSERT_TRUE(file->PeekObject(header));
        EXPECT_EQ(header->objectType, 1u);
        EXPECT_EQ(header->objectSize, 72u);
        ASSERT_TRUE(file->ReadObject(header));
        Bytes expected(message.begin(), message.begin() + 48);
        // The expected result is the first 48 stored bytes with only the type at offset 12 changed
        // from 86 to 1. The size field keeps its 72.
        Put32(expected, 12, 1);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 48), expected);
        EXPECT_EQ(buffer[48], 0xEE);
    }
    {
        LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(message)}));
        ObjectHeader header{};
        ASSERT_TRUE(file->PeekObject(&header));
        EXPECT_EQ(header.objectType, 86u);
    }
}

// ---- damaged input

TEST(DamagedInput, ContainersThatCannotBeUnpackedEndTheObjects) {
    Bytes object = GenericObject(20, 48);
    Bytes tooShort = StoredContainer(object);
    // Offset 8 holds the container's own size, and 20 is less than the 32 bytes of headers in
    // front of its payload. Subtracting without a check would wrap around.
    Put32(tooShort, 8, 20);
    Bytes storedBeyondClaim = ContainerWithHeader(0, 10, object);
    Bytes headerTooLong = ContainerWithHeader(0, 48, object, 28);
    Bytes headerTooShort = ContainerWithHeader(0, 48, object, 8);
    Bytes nested = StoredContainer(StoredContainer(object));
    Bytes shortInflate = DeflatedContainer(object);
    Put32(shortInflate, 24, 4096);  // claims more than the stream holds
    // A zlib stream must have 8, for deflate, in the low four bits of its first byte. 0x55 has 5
    // there, so inflating fails at once.
    Bytes garbage = ContainerWithHeader(2, 48, Bytes(40, 0x55));
    struct Case {
        const char* what;
        Bytes container;
    };
    const Case cases[] = {
        {"objectSize below its headers", tooShort},
        {"stored payload beyond its unpacked size", storedBeyondClaim},
        {"header size above 24", headerTooLong},
        {"header size below 16", headerTooShort},
        {"container inside a container", nested},
        {"inflate ending before the unpacked size", shortInflate},
        {"payload that is no zlib stream", garbage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An intact container follows the damaged one. The failing peek thus shows that the reader
        // stops at the damage and does not search for the next good container.
        LogFile file = LogFile::Open(Concat({StatisticsBlock(), c.container, StoredContainer(object)}));
        ASSERT_TRUE(file.Opened());
        ObjectHeader header{};
        EXPECT_FALSE(file->PeekObject(&header));
    }
}

TEST(DamagedInput, WrongSignatureEndsTheObjectsWhereverItStands) {
    // Inside a payload or at its very end, a header that is not "LOBJ" fails
    // the peek having taken and delivered its first eight bytes only.
    Bytes object = GenericObject(20, 40);
    Bytes bad = GenericObject(21, 16);
    // Stored little-endian, this changes only the first byte, from 'L' to 'M'.
    Put32(bad, 0, 0x4A424F4Du);
    for (Bytes payload : {Concat({object, bad, object}), Concat({object, bad})}) {
        SCOPED_TRACE(payload.size());
        LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(payload)}));
        ASSERT_EQ(ReadNext(file), object);
        Bytes header(16, 0xAB);
        EXPECT_FALSE(file->PeekObject(reinterpret_cast<ObjectHeader*>(header.data())));
        EXPECT_EQ(Bytes(header.begin(), header.begin() + 8), Bytes(bad.begin(), bad.begin() + 8));
        EXPECT_EQ(Bytes(header.begin() + 8, header.end()), Bytes(8, 0xAB));
    }
}

TEST(DamagedInput, ObjectContinuingIntoADamagedContainerFailsTheRead) {
    Bytes object = GenericObject(20, 200);
    Bytes first(object.begin(), object.begin() + 120), rest(object.begin() + 120, object.end());
    Bytes damaged = DeflatedContainer(rest);
    // Byte 40 lies 8 bytes into the compressed data, behind 32 bytes of container headers. The
    // container still looks valid, and the damage shows only when it is inflated.
    damaged[40] ^= 0xFF;  // break the zlib stream
    LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(first), damaged}));
    Bytes buffer(200, 0);
    auto* header = reinterpret_cast<ObjectHeader*>(buffer.data());
    // The header lies in the intact first 120 bytes, so the peek succeeds. The read needs the
    // other 80 from the damaged container and has to fail partway.
    ASSERT_TRUE(file->PeekObject(header));
    EXPECT_FALSE(file->ReadObject(header));
}

TEST(DamagedInput, ObjectContinuingBeyondTheLastContainerFailsTheRead) {
    Bytes object = GenericObject(20, 200);
    Bytes first(object.begin(), object.begin() + 120);
    // Raw bytes follow the container instead of a container.
    LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(first), GenericObject(30, 200)}));
    Bytes buffer(200, 0);
    auto* header = reinterpret_cast<ObjectHeader*>(buffer.data());
    ASSERT_TRUE(file->PeekObject(header));
    // The bytes that follow begin like a valid object but are not a container. They must not be
    // taken as the missing 80 bytes.
    EXPECT_FALSE(file->ReadObject(header));
}

TEST(DamagedInput, MembersAreNeverTakenFromBehindTheLastPayload) {
    // A type-6 object whose fixed part ends with the payload; its text would
    // have to come from the bytes that follow, which are no container.
    ObjectType6 object{};
    object.header = ObjectHeader32{0x4A424F4Cu, 32, 1, 48 + 5, 6, 0, 0, 0, 0};
    object.length32 = 5;
    Bytes fixed(48, 0);
    // Copies only the 40 bytes in front of the pointers and leaves the other 8 of the fixed part
    // zero, so the stored form does not depend on the pointer size.
    std::memcpy(fixed.data(), &object, 40);
    Bytes bytes = Concat({StatisticsBlock(), StoredContainer(fixed), Bytes{'h', 'e', 'l', 'l', 'o', 0, 0, 0}});
    LogFile file = LogFile::Open(bytes);
    ObjectType6 target{};
    ASSERT_TRUE(file->PeekObject(reinterpret_cast<ObjectHeader*>(&target)));
    EXPECT_FALSE(file->ReadObject(reinterpret_cast<ObjectHeader*>(&target)));
    // A failed read must leave no pointer behind that the caller might later use or free.
    EXPECT_EQ(target.member40, nullptr);
}

TEST(DamagedInput, ObjectsSmallerThanTheirBaseHeaderAreRefused) {
    Bytes tiny = GenericObject(20, 16);
    Put32(tiny, 8, 8);
    LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(Concat({tiny, GenericObject(20, 40)}))}));
    Bytes buffer(16 + 8, 0xEE);
    auto* header = reinterpret_cast<ObjectHeader*>(buffer.data());
    // The peek hands over the header even with its impossible size of 8. Rejecting it is left to
    // the read, the secure read and the skip, each of which needs at least the 16 bytes of the
    // base header.
    ASSERT_TRUE(file->PeekObject(header));
    EXPECT_EQ(header->objectSize, 8u);
    EXPECT_FALSE(file->ReadObject(header));
    EXPECT_FALSE(file->ReadObjectSecure(header, 16));
    EXPECT_FALSE(file->SkipObject(header));
    EXPECT_EQ(buffer[16], 0xEE);
}

TEST(DamagedInput, SecureReadBelowTheBaseHeaderWritesNothing) {
    LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(GenericObject(20, 48))}));
    Bytes buffer(32, 0xEE);
    auto* header = reinterpret_cast<ObjectHeader*>(buffer.data());
    ASSERT_TRUE(file->PeekObject(header));
    // Taken after the peek, which itself writes the 16-byte header, so the comparison covers the
    // secure read alone.
    Bytes before = buffer;
    EXPECT_FALSE(file->ReadObjectSecure(header, 8));
    EXPECT_EQ(buffer, before);
}

TEST(DamagedInput, ContainerWithoutReadCacheIsRefused) {
    // A stream read without caches, as a provider's stream is, that holds a
    // container: the reader cannot unpack it and stops.
    auto* stream = new MemoryStream(StoredContainer(GenericObject(20, 48)));
    // The test keeps its own reference, so the stream outlives the file's release and is given up
    // last.
    stream->AddRef();
    auto* file = new YKTFile();
    file->AddRef();
    file->AttachStream(stream, kAccessRead);
    ObjectHeader header{};
    EXPECT_FALSE(file->PeekObject(&header));
    file->Release();
    stream->Release();
}

TEST(DamagedInput, PositionIntoAPayloadWhereNoContainerStandsIsRefused) {
    Bytes object = GenericObject(20, 48);
    LogFile file = LogFile::Open(Concat({StatisticsBlock(), StoredContainer(object)}));
    EXPECT_FALSE(file->PositionAt(ReadPosition{144 + 32, 8, 0}));  // an object, not a container
    EXPECT_FALSE(file->PositionAt(ReadPosition{144, 4096, 0}));    // beyond the payload
    EXPECT_FALSE(file->PositionAt(ReadPosition{1u << 20, 0, 0}));  // beyond the file
    // The three refused positions must leave the handle usable: a valid one, the container right
    // behind the block at payload offset 0, still leads to the object.
    ASSERT_TRUE(file->PositionAt(ReadPosition{144, 0, 0}));
    EXPECT_EQ(ReadNext(file), object);
}

}  // namespace
}  // namespace orvek::test
