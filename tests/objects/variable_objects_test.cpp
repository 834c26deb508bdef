// Writing, reading, skipping and freeing the object types with variable-
// length members: every type round-trips in both file and provider-style
// operation, the stored forms match the published examples byte for byte,
// objects of other writers with longer or shorter parts are read, and every
// kind of damaged object fails cleanly, with no pointer left behind.
#include <gtest/gtest.h>

#include <string>

#include "objects/host_objects.h"
#include "objects/type_table.h"

namespace orvek::test {
namespace {

using variable::Rule;

constexpr bool k32Bit = sizeof(void*) == 4;
// Eight different bytes, so that a swapped or shifted byte shows up in the byte-for-byte
// comparisons.
constexpr uint64_t kTimestamp = 0x0102030405060708ull;

// ---------------------------------------------------------------- stored-form builders

// A 32-byte object header as stored (flags: nanoseconds).
Bytes StoredHeader(uint32_t type, uint32_t objectSize, uint16_t headerSize = 32, uint16_t bodySize = 0) {
    // The result is 32 bytes long whatever headerSize says, so a caller that claims a longer
    // header has to append the extra bytes itself. Nothing checks objectSize against what follows,
    // which lets the damaged objects be built with the same function.
    Bytes b(32, 0);
    Put32(b, 0, KT_OBJECT_SIGNATURE);
    Put16(b, 4, headerSize);
    Put16(b, 6, 1);
    Put32(b, 8, objectSize);
    Put32(b, 12, type);
    Put32(b, 16, KT_TIME_UNIT_NANOS);
    Put16(b, 20, bodySize);
    Put16(b, 22, 0);
    Put64(b, 24, kTimestamp);
    return b;
}

Bytes Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) {
    Bytes b(4);
    Put32(b, 0, v);
    return b;
}
// No terminator is added, because texts are stored without one; the reader supplies it in memory.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Zeros(size_t n) { return Bytes(n, 0); }
Bytes Counting(size_t n, uint8_t from) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
    return b;
}

// objectSize is the value a host would set. For types 118 and 119 it counts the host structure and
// not the stored fixed part. storedBodySize becomes 0, so tests of types 131 and 132 have to set
// it after this call.
void SetHeader(ObjectHeader32& h, uint32_t type, uint32_t objectSize) {
    h.signature = KT_OBJECT_SIGNATURE;
    h.headerSize = 32;
    h.headerVersion = 1;
    h.objectSize = objectSize;
    h.objectType = type;
    h.flags = KT_TIME_UNIT_NANOS;
    h.storedBodySize = 0;
    h.objectVersion = 0;
    h.timestamp = kTimestamp;
}

// A generic object that follows the object under test, to show where the
// reader ends up.
Bytes Marker() { return GenericObject(0, 37, 9, 0, 0x40); }

// ---------------------------------------------------------------- round trips

struct LengthSet {
    const char* name;
    // One length per member in length units, which are characters of two bytes for wide text.
    // HostObject uses as many as the type has members and ignores the rest.
    std::vector<uint32_t> lengths;
};

// Four lengths each, because type 131 has four members. The sets vary the padding as well: type 6
// takes 1 and 2 from "short" and gets 51 bytes with 3 of padding, but 5 and 7 from "odd" and gets
// 60 with none.
const LengthSet kLengthSets[] = {
    {"empty", {0, 0, 0, 0}},
    {"short", {1, 2, 3, 4}},
    {"odd", {5, 7, 13, 3}},
    {"mixed", {0, 9, 0, 1}},
};

std::vector<uint32_t> AllVariableTypes() {
    std::vector<uint32_t> types;
    for (uint32_t type = 0; type < kTypeRowCount; ++type)
        if (variable::LayoutForType(type) != nullptr) types.push_back(type);
    return types;
}

// Counts bytes as stored, so a wide text of 3 characters adds 6 and terminators add nothing.
uint64_t MemberBytes(const HostObject& object) {
    uint64_t total = 0;
    for (const Bytes& m : object.members) total += m.size();
    return total;
}

// The host structure after a write: as before, with the changes the stored
// form makes to it.
void ApplyWriteChanges(const Layout& layout, uint8_t* raw) {
    // The writer lowers objectSize in the host's own structure from the host's count to the stored
    // one. For type 118 that takes off 72 - 60 = 12 with 4-byte pointers and 88 - 60 = 28 with
    // 8-byte ones.
    if (layout.rule == Rule::HostCounted) {
        auto* header = reinterpret_cast<ObjectHeader*>(raw);
        header->objectSize -= layout.hostSize - layout.storedFixed;
    }
    // The u16 at 32 gives the size of the rest of the fixed part. The writer sets it to 30
    // whatever the host put there, as the rest covers bytes 34 to 63 of the 64 stored.
    if (layout.rule == Rule::RestSized) {
        uint16_t rest = 30;
        std::memcpy(raw + 32, &rest, 2);
    }
}

// Checks the stored form of one object at pos and moves pos behind it and
// its padding. Slots hold zero in a file; a provider's stream gets the
// host's pointers where they fit.
void ExpectStoredForm(const Bytes& stored, size_t& pos, HostObject& object, bool fileMode) {
    // A failed ASSERT leaves this function but not the caller's loop, and pos then stays where it
    // was. After one such failure the reports for later objects say little, so look at the first.
    const Layout& layout = *object.layout;
    ASSERT_LE(pos + layout.storedFixed, stored.size());
    uint32_t objectSize = Get32(stored, pos + 8);
    // The object size covers the fixed part and the members but not the padding, which is why the
    // padding has to be worked out separately below.
    EXPECT_EQ(objectSize, layout.storedFixed + MemberBytes(object));
    EXPECT_EQ(Get32(stored, pos + 12), object.Header()->objectType);
    // A run is a stretch of fixed bytes that may sit at different offsets in the structure and in
    // the stream. The run at stored offset 0 starts with the 16-byte base header, whose size and
    // type are checked above, so its comparison begins at byte 16.
    for (uint8_t r = 0; r < layout.runCount; ++r) {
        const auto& run = layout.runs[r];
        EXPECT_EQ(0, std::memcmp(stored.data() + pos + run.stored + (run.stored == 0 ? 16 : 0),
                                 object.raw + run.host + (run.stored == 0 ? 16 : 0),
                                 run.length - (run.stored == 0 ? 16u : 0u)))
            << "run at " << run.stored;
    }
    for (uint8_t m = 0; m < layout.memberCount; ++m) {
        const Member& member = layout.members[m];
        if (member.slot == variable::kNoSlot) continue;
        // Only the low 32 bits can go into a 4-byte slot. In a 64-bit build they would not be an
        // address any more, so zero is expected there even in a provider's stream.
        auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(PointerAt(object.raw, member)));
        uint32_t expected = fileMode || !k32Bit ? 0 : address;
        EXPECT_EQ(Get32(stored, pos + member.slot), expected) << "slot at " << member.slot;
    }
    if (layout.rule == Rule::RestSized) {
        EXPECT_EQ(Get16(stored, pos + 32), 30);
    }
    // In the stream the members follow each other without gaps, unlike the shares in memory, which
    // are rounded up to 8 bytes.
    size_t at = pos + layout.storedFixed;
    for (uint8_t m = 0; m < layout.memberCount; ++m) {
        const Bytes& bytes = object.members[m];
        ASSERT_LE(at + bytes.size(), stored.size());
        EXPECT_EQ(Bytes(stored.begin() + at, stored.begin() + at + bytes.size()), bytes) << "member " << int(m);
        at += bytes.size();
    }
    // The padding is the remainder itself and does not fill up to a multiple of 4: an object of 53
    // bytes is followed by 1 byte and ends at 54, one of 55 bytes is followed by 3 and ends at 58.
    size_t padding = layout.Padded() ? objectSize % 4 : 0;
    ASSERT_LE(at + padding, stored.size());
    EXPECT_EQ(Bytes(stored.begin() + at, stored.begin() + at + padding), Zeros(padding));
    pos = at + padding;
}

// Checks a structure read back against the one written.
void ExpectReadBack(HostObject& written, ReadTarget& read) {
    const Layout& layout = *written.layout;
    auto* w = written.Header32();
    auto* r = read.Header32();
    EXPECT_EQ(r->signature, w->signature);
    EXPECT_EQ(r->objectType, w->objectType);
    uint64_t memberBytes = MemberBytes(written);
    // Reading turns the stored size of a host-counted type back into the host's count, so 8 bytes
    // of members in type 118 give 68 in the file but 80 or 96 in the structure, depending on the
    // pointer size.
    EXPECT_EQ(r->objectSize,
              (layout.rule == Rule::HostCounted ? layout.hostSize : layout.storedFixed) + memberBytes);
    for (uint8_t i = 0; i < layout.runCount; ++i) {
        // The u16 that the writer changes for a rest-sized type was changed in the written
        // structure too, so both sides agree here without a special case.
        const auto& run = layout.runs[i];
        uint32_t skip = run.stored == 0 ? 16 : 0;  // the base header is compared above
        EXPECT_EQ(0, std::memcmp(read.raw + run.host + skip, written.raw + run.host + skip, run.length - skip))
            << "run at " << run.stored;
    }
    for (uint8_t m = 0; m < layout.memberCount; ++m) {
        const Member& member = layout.members[m];
        SCOPED_TRACE(m);
        uint8_t* p = PointerAt(read.raw, member);
        const Bytes& bytes = written.members[m];
        // Some members read back as a null pointer when empty, such as the second of type 90. The
        // others get an address even for length 0, so that a host can use an empty text without
        // testing the pointer.
        if (member.absentWhenEmpty && bytes.empty()) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Bytes(p, p + bytes.size()), bytes);
        // Terminators are not in the stream, so the reader has to write these zeros: one byte
        // behind a text, two behind a wide text, none behind plain data. The memory is reused
        // between objects, so leftover bytes would show here.
        EXPECT_EQ(Bytes(p + bytes.size(), p + bytes.size() + TerminatorBytes(member)), Zeros(TerminatorBytes(member)));
        // Members sit in one block, each share a multiple of 8 bytes.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    }
}

class RoundTrip : public ::testing::TestWithParam<LengthSet> {};

TEST_P(RoundTrip, EveryTypeThroughAFile) {
    const auto types = AllVariableTypes();
    // Without this count an empty list of types would let all the loops below pass without
    // checking anything.
    ASSERT_EQ(types.size(), 37u);
    std::vector<std::unique_ptr<HostObject>> objects;
    LogFile writer = LogFile::Writer();
    ASSERT_TRUE(writer.Opened());
    for (uint32_t type : types) {
        SCOPED_TRACE(type);
        // The type serves as the seed, so each object has contents of its own and one read in
        // another's place is noticed. The objects stay alive until the end because raw holds
        // pointers into members and both later checks compare against them.
        objects.push_back(std::make_unique<HostObject>(type, GetParam().lengths, static_cast<uint8_t>(type)));
        HostObject& object = *objects.back();
        uint8_t expected[kHostCapacity];
        // The copy is taken before the write, as the write may change the structure itself.
        // Comparing the full capacity also catches a write behind the end of the structure.
        std::memcpy(expected, object.raw, sizeof expected);
        ApplyWriteChanges(*object.layout, expected);
        ASSERT_TRUE(writer->WriteObjectInternal(object.Header(), false));
        // Nothing of the host's structure changes but what the stored form
        // asks for; its pointers in particular stay.
        EXPECT_EQ(0, std::memcmp(expected, object.raw, kHostCapacity));
    }
    // Objects can still sit in the file object's caches until this call; StoredObjects sees just
    // what has reached the containers.
    ASSERT_TRUE(writer->FlushBuffers(1));

    Bytes stored = StoredObjects(writer);
    size_t pos = 0;
    for (auto& object : objects) {
        SCOPED_TRACE(object->Header()->objectType);
        ExpectStoredForm(stored, pos, *object, true);
    }
    // Bytes left over would mean that some object stored more than its form accounts for, such as
    // padding behind an unpadded type.
    EXPECT_EQ(pos, stored.size());

    // The objects are packed again into a single stored container, so the reading half depends on
    // the object bytes and not on how the writer split them up.
    LogFile reader = FileHolding(stored);
    ASSERT_TRUE(reader.Opened());
    for (auto& object : objects) {
        SCOPED_TRACE(object->Header()->objectType);
        ReadTarget target;
        // The peek puts the base header into the target, and ReadObject goes on from that same
        // structure, so the two calls must come in this order and with the same target.
        ASSERT_TRUE(reader->PeekObject(target.Header()));
        ASSERT_TRUE(reader->ReadObject(target.Header()));
        ExpectReadBack(*object, target);
        EXPECT_TRUE(reader->FreeObject(target.Header()));
        // Each object is freed before the next is read, so the scratch block has to be free after
        // every round, also after type 117, which does not use it.
        EXPECT_FALSE(reader->MemberScratch().Used());
    }
    ObjectHeader end;
    EXPECT_FALSE(reader->PeekObject(&end));
}

TEST_P(RoundTrip, EveryTypeThroughAProviderStream) {
    std::vector<std::unique_ptr<HostObject>> objects;
    DirectFile writer;
    for (uint32_t type : AllVariableTypes()) {
        objects.push_back(std::make_unique<HostObject>(type, GetParam().lengths, static_cast<uint8_t>(type + 3)));
        ASSERT_TRUE(writer->WriteObjectInternal(objects.back()->Header(), false)) << type;
    }
    // A copy, since it is also handed to the second file object, which gets a stream of its own.
    Bytes stored = writer.Stream().Bytes();
    size_t pos = 0;
    for (auto& object : objects) {
        SCOPED_TRACE(object->Header()->objectType);
        ExpectStoredForm(stored, pos, *object, false);
    }
    EXPECT_EQ(pos, stored.size());

    DirectFile reader(stored, kAccessRead);
    // Read them all before freeing any: the first holds the scratch block,
    // the others heap blocks (type 117 always one of its own).
    std::vector<std::unique_ptr<ReadTarget>> targets;
    for (auto& object : objects) {
        SCOPED_TRACE(object->Header()->objectType);
        // The targets are kept because freeing needs the structure that holds the member pointers;
        // a target dropped early would leave its heap block without an owner.
        targets.push_back(std::make_unique<ReadTarget>());
        ASSERT_TRUE(reader.Read(targets.back()->Header()));
        ExpectReadBack(*object, *targets.back());
    }
    // The position shows that padding and all members were consumed, as a provider's stream has no
    // container to hide a wrong end.
    EXPECT_EQ(reader.Stream().Position(), stored.size());
    // Type 6 comes first in the list and took the scratch block, which is still lent as nothing
    // has been freed.
    EXPECT_TRUE(reader->MemberScratch().Used());
    for (auto& target : targets) EXPECT_TRUE(reader->FreeObject(target->Header()));
    EXPECT_FALSE(reader->MemberScratch().Used());
}

// The names of the sets become part of the test names, so they have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Lengths, RoundTrip, ::testing::ValuesIn(kLengthSets),
                         [](const ::testing::TestParamInfo<LengthSet>& param) {
                             return std::string(param.param.name);
                         });

// Every object is followed by a marker, so a skip that is off by a few bytes is seen at once. Type
// 33 with 5 bytes of data has size 77 and 1 byte of padding; a skip by objectSize alone would end
// one byte before the marker.
TEST(Skipping, EveryTypeLeavesTheReaderAtTheNextObject) {
    LogFile writer = LogFile::Writer();
    std::vector<std::unique_ptr<HostObject>> objects;
    Bytes marker = Marker();
    for (uint32_t type : AllVariableTypes()) {
        objects.push_back(std::make_unique<HostObject>(type, std::vector<uint32_t>{5, 3, 1, 7}));
        ASSERT_TRUE(writer->WriteObjectInternal(objects.back()->Header(), false));
        ASSERT_TRUE(writer->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(marker.data()), false));
    }
    ASSERT_TRUE(writer->FlushBuffers(1));
    LogFile reader = FileHolding(StoredObjects(writer));
    ASSERT_TRUE(reader.Opened());
    for (auto& object : objects) {
        SCOPED_TRACE(object->Header()->objectType);
        ObjectHeader header;
        ASSERT_TRUE(reader->PeekObject(&header));
        EXPECT_EQ(header.objectType, object->Header()->objectType);
        ASSERT_TRUE(reader->SkipObject(&header));
        ASSERT_TRUE(reader->PeekObject(&header));
        EXPECT_EQ(header.objectType, 0u);
        // Type 0 alone could be read out of stray zero bytes, so the marker's size is checked as
        // well.
        EXPECT_EQ(header.objectSize, 37u);
        ASSERT_TRUE(reader->SkipObject(&header));
    }
    EXPECT_EQ(reader->MemberScratch().Buffer(), nullptr);  // skipping allocates nothing
}

// ---------------------------------------------------------------- stored forms, byte for byte

class StoredForms : public ::testing::Test {
protected:
    // Writes the objects to a file and returns the object bytes it stores.
    static Bytes Store(std::initializer_list<ObjectHeader*> objects) {
        LogFile writer = LogFile::Writer();
        for (ObjectHeader* object : objects) EXPECT_TRUE(writer->WriteObjectInternal(object, false));
        EXPECT_TRUE(writer->FlushBuffers(1));
        return StoredObjects(writer);
    }

    // Takes any of the host structures, since each begins with the object header. The structure
    // must be the full one for its type, because the read fills in the fixed part and the pointers
    // behind the header.
    static bool Read(LogFile& file, void* structure) {
        auto* header = static_cast<ObjectHeader*>(structure);
        return file->PeekObject(header) && file->ReadObject(header);
    }
};

// The size is 48 + 5 + 0 = 53, and 53 % 4 = 1 adds one zero byte, 54 bytes in all. The two pointer
// slots at 40 and 44 are the eight zeros before the text.
TEST_F(StoredForms, Type6WithTextsOf5And0Bytes) {
    char hello[] = "hello";
    char empty[] = "";
    ObjectType6 object{};
    SetHeader(object.header, 6, 53);
    object.length32 = 5;
    object.length36 = 0;
    object.member40 = hello;
    object.member44 = empty;

    Bytes stored = Store({reinterpret_cast<ObjectHeader*>(&object)});
    EXPECT_EQ(stored, Concat({StoredHeader(6, 53), Le32(5), Le32(0), Zeros(8), Text("hello"), Zeros(1)}));
    EXPECT_EQ(object.member40, hello);
    EXPECT_EQ(object.member44, empty);

    LogFile reader = FileHolding(stored);
    ObjectType6 back{};
    ASSERT_TRUE(Read(reader, &back));
    EXPECT_EQ(back.header.objectSize, 53u);
    ASSERT_NE(back.member40, nullptr);
    EXPECT_EQ(std::string(back.member40, 6), std::string("hello\0", 6));
    // The first share is 5 bytes and a terminator, 6, rounded up to 8, so the second text starts 8
    // bytes on. That one needs a single terminator, again rounded to 8. The total of 16 makes a
    // scratch block of 32, the next power of two above it.
    EXPECT_EQ(back.member44, back.member40 + 8);
    EXPECT_EQ(back.member44[0], 0);
    EXPECT_EQ(reader->MemberScratch().Capacity(), 32u);
    EXPECT_TRUE(reader->FreeObject(reinterpret_cast<ObjectHeader*>(&back)));
}

TEST_F(StoredForms, Type33PaddingFollowsTheDataLength) {
    struct Case {
        uint32_t length;
        size_t padding;
    };
    // The object sizes are 84, 85, 86 and 87, whose remainders by 4 are the paddings 0 to 3.
    const Case kCases[] = {{12, 0}, {13, 1}, {14, 2}, {15, 3}};
    ObjectType33 objects[4]{};
    Bytes data = Counting(15, 0x80);
    Bytes expected;
    for (int i = 0; i < 4; ++i) {
        ObjectType33& o = objects[i];
        SetHeader(o.header, 33, 72 + kCases[i].length);
        std::memset(o.bytes32, 0x30 + i, sizeof o.bytes32);
        o.length64 = kCases[i].length;
        o.member68 = data.data();
        expected = Concat({expected, StoredHeader(33, 72 + kCases[i].length), Bytes(32, static_cast<uint8_t>(0x30 + i)),
                           Le32(kCases[i].length), Zeros(4), Bytes(data.begin(), data.begin() + kCases[i].length),
                           Zeros(kCases[i].padding)});
    }
    // All four are stored back to back, so a wrong padding behind one shifts the next and the
    // reads below fail too.
    Bytes stored = Store({reinterpret_cast<ObjectHeader*>(&objects[0]), reinterpret_cast<ObjectHeader*>(&objects[1]),
                          reinterpret_cast<ObjectHeader*>(&objects[2]), reinterpret_cast<ObjectHeader*>(&objects[3])});
    EXPECT_EQ(stored, expected);

    LogFile reader = FileHolding(stored);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.length);
        ObjectType33 back{};
        ASSERT_TRUE(Read(reader, &back));
        EXPECT_EQ(back.length64, c.length);
        EXPECT_EQ(Bytes(back.member68, back.member68 + c.length), Bytes(data.begin(), data.begin() + c.length));
        EXPECT_TRUE(reader->FreeObject(reinterpret_cast<ObjectHeader*>(&back)));
    }
}

// The fixed part ends at 52, where a 32-bit structure has its pointer, so in the stream the data
// starts there and no slot is kept. 52 + 6 = 58 gives 2 bytes of padding.
TEST_F(StoredForms, Type102KeepsItsPointerOutOfTheFile) {
    Bytes data = Counting(6, 0xA0);
    ObjectType102 object{};
    SetHeader(object.header, 102, 58);
    std::memset(object.bytes32, 0x11, sizeof object.bytes32);
    object.length44 = 6;
    std::memset(object.bytes46, 0x22, sizeof object.bytes46);
    object.member52 = data.data();

    Bytes stored = Store({reinterpret_cast<ObjectHeader*>(&object)});
    EXPECT_EQ(stored, Concat({StoredHeader(102, 58), Bytes(12, 0x11), Le16(6), Bytes(6, 0x22), data, Zeros(2)}));

    LogFile reader = FileHolding(stored);
    ObjectType102 back{};
    ASSERT_TRUE(Read(reader, &back));
    EXPECT_EQ(Bytes(back.bytes46, back.bytes46 + 6), Bytes(6, 0x22));
    EXPECT_EQ(Bytes(back.member52, back.member52 + 6), data);
    EXPECT_TRUE(reader->FreeObject(reinterpret_cast<ObjectHeader*>(&back)));
}

// 40 + 5 = 45 would give one byte of padding in a padded type. Here the marker follows directly,
// and a reader that skipped a byte would miss its signature.
TEST_F(StoredForms, Type117HasNoPaddingAndItsOwnHeapBlock) {
    Bytes data = Counting(5, 0x50);
    ObjectType117 object{};
    SetHeader(object.header, 117, 45);
    object.bytes32[0] = 0x77;
    object.bytes32[1] = 0x78;
    object.length34 = 5;
    object.member36 = data.data();
    Bytes marker = Marker();

    Bytes stored = Store({reinterpret_cast<ObjectHeader*>(&object), reinterpret_cast<ObjectHeader*>(marker.data())});
    // The pointer slot holds zero: an address does not belong in a file.
    EXPECT_EQ(stored, Concat({StoredHeader(117, 45), {0x77, 0x78}, Le16(5), Zeros(4), data, marker}));

    {
        // Skipping consumes exactly 40 + 5 - 16 bytes behind the base header.
        LogFile reader = FileHolding(stored);
        ObjectHeader header;
        ASSERT_TRUE(reader->PeekObject(&header));
        ASSERT_TRUE(reader->SkipObject(&header));
        ASSERT_TRUE(reader->PeekObject(&header));
        EXPECT_EQ(header.objectType, 0u);
    }
    LogFile reader = FileHolding(stored);
    ObjectType117 back{};
    ASSERT_TRUE(Read(reader, &back));
    EXPECT_EQ(Bytes(back.member36, back.member36 + 5), data);
    EXPECT_EQ(reader->MemberScratch().Buffer(), nullptr);  // never the scratch block
    EXPECT_TRUE(reader->FreeObject(reinterpret_cast<ObjectHeader*>(&back)));
    ObjectHeader header;
    ASSERT_TRUE(reader->PeekObject(&header));
    EXPECT_EQ(header.objectType, 0u);
}

// With length 0 the writer accepts the null pointer that the structure starts with. The reader
// still hands out a block, so the structure has to be freed like any other.
TEST_F(StoredForms, Type117EmptyMemberIsAHeapBlockToo) {
    ObjectType117 object{};
    SetHeader(object.header, 117, 40);
    object.length34 = 0;
    Bytes stored = Store({reinterpret_cast<ObjectHeader*>(&object)});
    EXPECT_EQ(stored.size(), 40u);
    LogFile reader = FileHolding(stored);
    ObjectType117 back{};
    ASSERT_TRUE(Read(reader, &back));
    EXPECT_NE(back.member36, nullptr);
    EXPECT_TRUE(reader->FreeObject(reinterpret_cast<ObjectHeader*>(&back)));
}

// The lengths 3, 0 and 1 count characters without their terminators, 8 bytes in all. The host
// gives 72 + 8 or 88 + 8 as objectSize, and 60 + 8 = 68 is stored.
TEST_F(StoredForms, Type118CountsCharactersAndConvertsObjectSize) {
    WCHAR first[] = {'a', 'b', 'c', 0};
    WCHAR second[] = {0};
    WCHAR third[] = {'z', 0};
    ObjectType118 object{};
    const uint32_t hostSize = sizeof(ObjectType118);  // 72, or 88 with 64-bit pointers
    SetHeader(object.header, 118, hostSize + 8);
    std::memset(object.bytes32, 0x18, sizeof object.bytes32);
    object.length48 = 3;
    object.length52 = 0;
    object.length56 = 1;
    object.member60 = first;
    object.member64 = second;
    object.member68 = third;

    Bytes stored = Store({reinterpret_cast<ObjectHeader*>(&object)});
    EXPECT_EQ(stored, Concat({StoredHeader(118, 68), Bytes(16, 0x18), Le32(3), Le32(0), Le32(1),
                              {'a', 0, 'b', 0, 'c', 0}, {'z', 0}}));
    EXPECT_EQ(object.header.objectSize, 68u);  // lowered, and it stays so

    LogFile reader = FileHolding(stored);
    ObjectType118 back{};
    ASSERT_TRUE(Read(reader, &back));
    // Here the size is raised again by the same difference, so the host gets back the value it set
    // before writing.
    EXPECT_EQ(back.header.objectSize, hostSize + 8);
    EXPECT_EQ(std::basic_string<WCHAR>(back.member60, 4), std::basic_string<WCHAR>(first, 4));  // with its zero
    EXPECT_EQ(back.member64[0], 0);
    EXPECT_EQ(std::basic_string<WCHAR>(back.member68, 2), std::basic_string<WCHAR>(third, 2));
    EXPECT_TRUE(reader->FreeObject(reinterpret_cast<ObjectHeader*>(&back)));
}

// The first write lowers objectSize to 56 + 3 = 59. The second lowers it again before the size
// check, to 43 with 4-byte pointers or 35 with 8-byte ones, and the check refuses it. A host that
// wants to write such a structure again has to set objectSize anew.
TEST_F(StoredForms, Type119WrittenTwiceFailsTheSizeCheck) {
    char text[] = "abc";
    ObjectType119 object{};
    SetHeader(object.header, 119, sizeof(ObjectType119) + 3);
    object.length44 = 3;
    // All three pointers may share one text, as the other two lengths are 0 and add no bytes.
    object.member56 = text;
    object.member60 = text;
    object.member64 = text;
    LogFile writer = LogFile::Writer();
    EXPECT_TRUE(writer->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(&object), false));
    EXPECT_EQ(object.header.objectSize, 59u);
    EXPECT_FALSE(writer->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(&object), false));
    EXPECT_EQ(object.header.objectSize, 59u - (sizeof(ObjectType119) - 56));
}

TEST_F(StoredForms, Type90WithFlagBitsIsStoredAsItStands) {
    // Either bit alone and both together mean that the object has no members. The size is then the
    // fixed 64 bytes, although the two length fields are not zero.
    for (uint32_t flag : {0x4u, 0x8u, 0xCu}) {
        SCOPED_TRACE(flag);
        ObjectType90 object{};
        SetHeader(object.header, 90, 64);
        std::memcpy(object.bytes32, &flag, 4);
        std::memset(object.bytes32 + 4, 0x90, 12);
        object.length48 = 7;  // data here, not lengths: nothing follows
        object.length52 = 9;
        // In 64-bit builds the slots keep the low halves of the fields.
        uint64_t wide1 = 0xAABBCCDD11223344ull;
        uint64_t wide2 = 0x0102030455667788ull;
        object.member56 = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(wide1));
        object.member60 = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(wide2));

        Bytes stored = Store({reinterpret_cast<ObjectHeader*>(&object)});
        EXPECT_EQ(stored, Concat({StoredHeader(90, 64), Le32(flag), Bytes(12, 0x90), Le32(7), Le32(9),
                                  Le32(0x11223344u), Le32(0x55667788u)}));

        LogFile reader = FileHolding(stored);
        ObjectType90 back{};
        ASSERT_TRUE(Read(reader, &back));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(back.member56), uintptr_t{0x11223344u});
        EXPECT_EQ(reinterpret_cast<uintptr_t>(back.member60), uintptr_t{0x55667788u});
        EXPECT_EQ(back.length48, 7u);
        EXPECT_EQ(back.length52, 9u);
        EXPECT_EQ(reader->MemberScratch().Buffer(), nullptr);  // nothing allocated
        // Freeing has to look at the flags as well: the two fields hold plain numbers here, and
        // releasing them as blocks would corrupt the heap.
        EXPECT_TRUE(reader->FreeObject(reinterpret_cast<ObjectHeader*>(&back)));
        EXPECT_EQ(reader->MemberScratch().Buffer(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(back.member56), uintptr_t{0x11223344u});  // released nothing
    }
}

// The host passes a pointer for the second block, but its length is 0, so nothing is stored for it
// and the reader gives null. The size 64 + 3 = 67 leaves a remainder of 3, hence three padding
// bytes.
TEST_F(StoredForms, Type90WithoutSecondBlockReadsANullPointer) {
    Bytes data = Counting(3, 1);
    ObjectType90 object{};
    SetHeader(object.header, 90, 67);
    object.length48 = 3;
    object.length52 = 0;
    object.member56 = data.data();
    object.member60 = data.data();
    Bytes stored = Store({reinterpret_cast<ObjectHeader*>(&object)});
    EXPECT_EQ(stored, Concat({StoredHeader(90, 67), Zeros(16), Le32(3), Le32(0), Zeros(8), data, Zeros(3)}));
    LogFile reader = FileHolding(stored);
    ObjectType90 back{};
    ASSERT_TRUE(Read(reader, &back));
    EXPECT_EQ(back.member60, nullptr);
    EXPECT_EQ(Bytes(back.member56, back.member56 + 3), data);
    EXPECT_TRUE(reader->FreeObject(reinterpret_cast<ObjectHeader*>(&back)));
}

// A null pointer is accepted where the length is 0. The reader cannot tell it from an empty text
// and gives one. The stored body of 16 bytes is the four lengths, and no padding follows although
// 54 is not a multiple of 4.
TEST_F(StoredForms, Type131WithoutSecondPointerReadsAnEmptyText) {
    char a[] = "A";
    char c[] = "CC";
    char d[] = "DDD";
    ObjectType131 object{};
    SetHeader(object.header, 131, 48 + 6);
    object.header.storedBodySize = 16;
    object.length32 = 1;
    object.length36 = 0;
    object.length40 = 2;
    object.length44 = 3;
    object.member48 = a;
    object.member52 = nullptr;
    object.member56 = c;
    object.member60 = d;
    Bytes stored = Store({reinterpret_cast<ObjectHeader*>(&object)});
    EXPECT_EQ(stored, Concat({StoredHeader(131, 54, 32, 16), Le32(1), Le32(0), Le32(2), Le32(3), Text("ACCDDD")}));
    LogFile reader = FileHolding(stored);
    ObjectType131 back{};
    ASSERT_TRUE(Read(reader, &back));
    ASSERT_NE(back.member52, nullptr);
    EXPECT_EQ(back.member52[0], 0);
    EXPECT_STREQ(back.member48, "A");
    EXPECT_STREQ(back.member56, "CC");
    EXPECT_STREQ(back.member60, "DDD");
    EXPECT_TRUE(reader->FreeObject(reinterpret_cast<ObjectHeader*>(&back)));
}

// Type 65 takes 51 bytes and 3 of padding, so type 117 starts at 54 and its slot is at 54 + 36 =
// 90. In a 64-bit build both slots are zero.
TEST_F(StoredForms, ProviderStreamGetsPointersOnlyWhereTheyFit) {
    char text[] = "xyz";
    ObjectType65 record{};
    SetHeader(record.header, 65, 51);
    record.length40 = 3;
    record.member44 = text;
    Bytes data = Counting(2, 7);
    ObjectType117 object{};
    SetHeader(object.header, 117, 42);
    object.length34 = 2;
    object.member36 = data.data();

    DirectFile provider;
    ASSERT_TRUE(provider->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(&record), false));
    ASSERT_TRUE(provider->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(&object), false));
    const Bytes& stored = provider.Stream().Bytes();
    ASSERT_EQ(stored.size(), 51u + 3u + 42u);  // the record is followed by 3 padding bytes
    uint32_t textSlot = k32Bit ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text)) : 0;
    uint32_t dataSlot = k32Bit ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())) : 0;
    EXPECT_EQ(Get32(stored, 44), textSlot);
    EXPECT_EQ(Get32(stored, 54 + 36), dataSlot);
}

// ---------------------------------------------------------------- write failures

TEST(WriteFailures, MemberWriteFailureStopsAndKeepsThePointers) {
    char text[] = "hello";
    ObjectType6 object{};
    SetHeader(object.header, 6, 53);
    object.length32 = 5;
    object.member40 = text;
    object.member44 = text;
    DirectFile provider;
    // The first write is the fixed part and the second the text "hello". A third would be the one
    // byte of padding that an object of 53 bytes gets, so a count of 2 shows that writing stopped.
    provider.Stream().FailAt(MemoryStream::kWrite, 2);
    EXPECT_FALSE(provider->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(&object), false));
    EXPECT_EQ(provider.Stream().Calls(MemoryStream::kWrite), 2);  // no padding tried after the failure
    EXPECT_EQ(object.member40, text);
    EXPECT_EQ(object.member44, text);
}

// Header and body are separate writes here, and the body is still tried when the header fails. The
// stream then holds just the 4-byte length; the text is not written, and the call as a whole
// reports failure.
TEST(WriteFailures, HeaderDrivenWriterTriesTheBodyAfterAFailedHeader) {
    char text[] = "ab";
    ObjectType132 object{};
    SetHeader(object.header, 132, 38);
    object.header.storedBodySize = 4;
    object.length32 = 2;
    object.member36 = text;
    DirectFile provider;
    provider.Stream().FailAt(MemoryStream::kWrite, 1);
    EXPECT_FALSE(provider->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(&object), false));
    EXPECT_EQ(provider.Stream().Calls(MemoryStream::kWrite), 2);
    EXPECT_EQ(provider.Stream().Bytes(), Le32(2));
}

// The pointer is checked before the fixed part goes out, since a header already in the stream
// could not be taken back. A null pointer is fine with length 0 but not with 3.
TEST(WriteFailures, NullPointerWithALengthIsRefusedBeforeWriting) {
    ObjectType6 object{};
    SetHeader(object.header, 6, 51);
    object.length32 = 3;
    object.member40 = nullptr;
    DirectFile provider;
    EXPECT_FALSE(provider->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(&object), false));
    EXPECT_TRUE(provider.Stream().Bytes().empty());
}

// The members give 48 + 5 = 53, but the header says 57. The same structure passes once the check
// is switched off, which shows that the size was the reason for the refusal.
TEST(WriteFailures, ObjectSizeLargerThanTheMembersFailsTheSizeCheck) {
    char text[] = "hello";
    ObjectType6 object{};
    SetHeader(object.header, 6, 57);
    object.length32 = 5;
    object.member40 = text;
    object.member44 = text;
    LogFile writer = LogFile::Writer();
    EXPECT_FALSE(writer->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(&object), false));
    writer->SetCheckObjectSize(false);
    EXPECT_TRUE(writer->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(&object), false));
}

// ---------------------------------------------------------------- other writers' variants

class ForeignVariants : public ::testing::Test {
protected:
    // Reads the object in the file into target and checks that the marker
    // behind it is the next object.
    static void ReadThenMarker(const Bytes& object, void* target) {
        // The target is freed last, after the peek, so the position behind the object is shown to
        // depend on the read and not on the free.
        LogFile reader = FileHolding(Concat({object, Marker()}));
        ASSERT_TRUE(reader.Opened());
        auto* header = static_cast<ObjectHeader*>(target);
        ASSERT_TRUE(reader->PeekObject(header));
        ASSERT_TRUE(reader->ReadObject(header));
        ObjectHeader next;
        ASSERT_TRUE(reader->PeekObject(&next));
        EXPECT_EQ(next.objectType, 0u);
        EXPECT_EQ(next.objectSize, 37u);
        EXPECT_TRUE(reader->FreeObject(header));
    }
};

TEST_F(ForeignVariants, Type120WithAnotherRestSize) {
    // The u16 at 32 sizes the rest of the fixed part. Of a longer rest the
    // first 30 bytes are ours (bytes 34 to 63, the data length at 54 among
    // them) and the others are skipped; of a shorter one the structure's
    // bytes behind it keep what they held.
    for (uint16_t restSize : {uint16_t{38}, uint16_t{100}, uint16_t{24}}) {
        SCOPED_TRACE(restSize);
        Bytes rest = Counting(restSize, 0x60);
        // The data length sits at byte 54 of the object, which is byte 20 of the rest. All three
        // rest sizes reach beyond it, the shortest with 24 bytes, so the length is known in each
        // case.
        Put16(rest, 54 - 34, 3);
        Bytes data = {0xD1, 0xD2, 0xD3};
        Bytes object = Concat({StoredHeader(120, 34u + restSize + 3u), Le16(restSize), rest, data});
        ObjectType120 back;
        // The fill makes untouched bytes visible. With a rest of 24 the object ends its fixed part
        // at 34 + 24 = 58, and bytes 58 to 63 must still hold 0x5A.
        std::memset(&back, 0x5A, sizeof back);
        LogFile reader = FileHolding(Concat({object, Marker()}));
        ASSERT_TRUE(reader->PeekObject(reinterpret_cast<ObjectHeader*>(&back)));
        ASSERT_TRUE(reader->ReadObject(reinterpret_cast<ObjectHeader*>(&back)));
        // Reading keeps the size found in the file, though the writer would store 30.
        EXPECT_EQ(back.length32, restSize);
        const auto* raw = reinterpret_cast<const uint8_t*>(&back);
        size_t known = std::min<size_t>(restSize, 30);
        EXPECT_EQ(Bytes(raw + 34, raw + 34 + known), Bytes(rest.begin(), rest.begin() + known));
        EXPECT_EQ(Bytes(raw + 34 + known, raw + 64), Bytes(30 - known, 0x5A));
        EXPECT_EQ(back.length54, 3);
        EXPECT_EQ(Bytes(back.member64, back.member64 + 3), data);
        EXPECT_TRUE(reader->FreeObject(reinterpret_cast<ObjectHeader*>(&back)));
        ObjectHeader next;
        ASSERT_TRUE(reader->PeekObject(&next));
        EXPECT_EQ(next.objectType, 0u);
    }
}

TEST_F(ForeignVariants, Type124WithALongerBody) {
    // A body of 16 bytes would be 8 bytes and two lengths. This one says 20, so the four 0xEE
    // bytes have to be passed over before the texts; taken as text they would replace "xy".
    Bytes body = Concat({Counting(8, 0x24), Le32(2), Le32(3), {0xEE, 0xEE, 0xEE, 0xEE}});
    Bytes object = Concat({StoredHeader(124, 32 + 20 + 5, 32, 20), body, Text("xypqr")});
    LogFile reader = FileHolding(Concat({object, Marker()}));
    ObjectType124 back{};
    ASSERT_TRUE(reader->PeekObject(reinterpret_cast<ObjectHeader*>(&back)));
    ASSERT_TRUE(reader->ReadObject(reinterpret_cast<ObjectHeader*>(&back)));
    EXPECT_EQ(back.header.storedBodySize, 20);
    EXPECT_EQ(Bytes(back.bytes32, back.bytes32 + 8), Counting(8, 0x24));
    EXPECT_STREQ(back.member48, "xy");
    EXPECT_STREQ(back.member52, "pqr");
    EXPECT_TRUE(reader->FreeObject(reinterpret_cast<ObjectHeader*>(&back)));
    ObjectHeader next;
    ASSERT_TRUE(reader->PeekObject(&next));
    EXPECT_EQ(next.objectType, 0u);
}

TEST_F(ForeignVariants, Type132WithA40ByteHeader) {
    // The header claims 40 bytes, so the 8 bytes of 0x99 belong to it. The body starts at 40, not
    // at 32, and a reader with a fixed offset would take 0x99999999 as the text length.
    Bytes header = StoredHeader(132, 40 + 4 + 4, 40, 4);
    Bytes object = Concat({header, Bytes(8, 0x99), Le32(4), Text("abcd")});
    LogFile reader = FileHolding(Concat({object, Marker()}));
    ObjectType132 back{};
    ASSERT_TRUE(reader->PeekObject(reinterpret_cast<ObjectHeader*>(&back)));
    ASSERT_TRUE(reader->ReadObject(reinterpret_cast<ObjectHeader*>(&back)));
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&back), reinterpret_cast<uint8_t*>(&back) + 32), header);
    EXPECT_EQ(back.length32, 4u);
    EXPECT_STREQ(back.member36, "abcd");
    EXPECT_TRUE(reader->FreeObject(reinterpret_cast<ObjectHeader*>(&back)));
    ObjectHeader next;
    ASSERT_TRUE(reader->PeekObject(&next));
    EXPECT_EQ(next.objectType, 0u);
}

TEST_F(ForeignVariants, Type128WithTrailingBytesIsReadWhole) {
    // Bytes behind the last member still belong to the object.
    Bytes object = Concat({StoredHeader(128, 44 + 2 + 3, 32, 12), Le32(0x12345678), Le32(2), Le32(0), Text("ok"),
                           {1, 2, 3}});
    ObjectType128 back{};
    ReadThenMarker(object, &back);
}

// ---------------------------------------------------------------- damaged objects

struct Damaged {
    // One damaged object and the name that is shown when its test fails. bytes starts with the
    // stored header, from which the tests take the type at offset 12.
    const char* name;
    Bytes bytes;
    // The stream ends inside the object. The other objects are followed by
    // more bytes, which a reader that trusted the damaged fields would
    // take for the object's own.
    bool cutShort = false;

    Bytes Stream() const { return cutShort ? bytes : Concat({bytes, Marker(), Zeros(64)}); }
};

std::vector<Damaged> DamagedObjects() {
    const Bytes five = Text("hello");
    // Several entries pass a check done in 32 bits. For type 6 the lengths 0xFFFFFFFF and 1 add up
    // to 0, and 48 + 0 fits into 49. For type 118, 0x80000000 characters are 2^32 bytes, again 0.
    // For type 124, 0xFFFFFFF0 + 0x20 gives 16, and 32 + 16 + 16 is exactly the size 64. The sums
    // therefore need 64 bits. In the entry for type 33 length and object size agree, so that
    // comparison does not refuse it.
    return {
        {"padded member lengths beyond the object",
         Concat({StoredHeader(6, 53), Le32(6), Le32(0), Zeros(8), five, Zeros(1)})},
        {"padded lengths whose sum wraps 32 bits",
         Concat({StoredHeader(6, 49), Le32(0xFFFFFFFFu), Le32(1), Zeros(8), {'x'}, Zeros(1)})},
        {"padded object shorter than its fixed part", Concat({StoredHeader(6, 40), Le32(0), Le32(0), Zeros(8)})},
        {"padded lengths too large to allocate",
         Concat({StoredHeader(33, 0xFFFFFFFFu), Zeros(32), Le32(0xFFFFFF00u), Zeros(4), five})},
        {"member bytes cut short", Concat({StoredHeader(6, 53), Le32(5), Le32(0), Zeros(8), {'h', 'e'}}), true},
        {"padding cut short", Concat({StoredHeader(6, 53), Le32(5), Le32(0), Zeros(8), five}), true},
        {"fixed part cut short", Concat({StoredHeader(72, 64), Zeros(8)}), true},
        {"type 117 length beyond the object", Concat({StoredHeader(117, 45), {0, 0}, Le16(10), Zeros(4), five})},
        {"type 118 character count whose byte count wraps 32 bits",
         Concat({StoredHeader(118, 60), Zeros(16), Le32(0x80000000u), Le32(0), Le32(0)})},
        {"type 118 object shorter than its fixed part", Concat({StoredHeader(118, 50), Zeros(18)})},
        {"type 119 lengths beyond the object",
         Concat({StoredHeader(119, 58), Zeros(12), Le32(1), Le32(2), Le32(3), {'a', 'b'}})},
        {"type 120 rest size beyond the object", Concat({StoredHeader(120, 70), Le16(200), Zeros(36)})},
        {"type 120 object shorter than its rest size field", Concat({StoredHeader(120, 20), Le16(30)})},
        {"type 120 data length beyond the object",
         Concat({StoredHeader(120, 66), Le16(30), Zeros(20), Le16(9), Zeros(8), {1, 2}})},
        {"type 124 header size below 16",
         Concat({StoredHeader(124, 60, 12, 16), Zeros(8), Le32(2), Le32(2), Text("abcd")})},
        {"type 132 header size beyond the object", Concat({StoredHeader(132, 40, 60, 4), Le32(4), Text("abcd")})},
        {"type 124 stored body size beyond the object",
         Concat({StoredHeader(124, 60, 32, 40), Zeros(8), Le32(2), Le32(2), Text("abcd")})},
        {"type 124 text lengths beyond the object",
         Concat({StoredHeader(124, 53, 32, 16), Zeros(8), Le32(10), Le32(10), Text("abcde")})},
        {"type 124 text lengths whose sum wraps 32 bits",
         Concat({StoredHeader(124, 64, 32, 16), Zeros(8), Le32(0xFFFFFFF0u), Le32(0x20), Zeros(16)})},
        {"type 131 body cut short", Concat({StoredHeader(131, 60, 32, 16), Le32(1), Le32(1)}), true},
    };
}

// Every pointer member of the structure is null.
void ExpectNoPointers(uint32_t type, const ReadTarget& target) {
    // Nulls are required even where the target held 0xEE before, so a failing read has to clear
    // the pointers itself; a host that frees the structure afterwards would otherwise release
    // garbage.
    const Layout* layout = variable::LayoutForType(type);
    for (uint8_t m = 0; m < layout->memberCount; ++m)
        EXPECT_EQ(PointerAt(target.raw, layout->members[m]), nullptr) << "member " << int(m);
}

TEST(DamagedObjects, FailCleanlyFromAProviderStream) {
    // Structures that held garbage and ones that held zeros: fields the
    // damaged object leaves alone must not make it pass.
    for (uint8_t fill : {uint8_t{0xEE}, uint8_t{0}})
    for (const Damaged& d : DamagedObjects()) {
        SCOPED_TRACE(d.name);
        SCOPED_TRACE(fill);
        // Each case gets a reader of its own, because a failed read leaves the stream somewhere
        // inside the object.
        DirectFile reader(d.Stream(), kAccessRead);
        ReadTarget target(fill);
        EXPECT_FALSE(reader.Read(target.Header()));
        // The type comes from the stored bytes and not from the target, so the check does not rely
        // on what the failed read left there.
        ExpectNoPointers(Get32(d.bytes, 12), target);
        EXPECT_FALSE(reader->MemberScratch().Used());
        // Nothing to free, and nothing freed.
        if (!::testing::Test::HasFailure()) {
            // Skipped once anything in this test has failed, since a pointer left behind would be
            // released here and could bring down the whole run.
            EXPECT_TRUE(reader->FreeObject(target.Header()));
        }
    }
}

// The same objects through containers and caches, where the data ends with the container and not
// with the stream.
TEST(DamagedObjects, FailCleanlyFromAFile) {
    for (uint8_t fill : {uint8_t{0xEE}, uint8_t{0}})
    for (const Damaged& d : DamagedObjects()) {
        SCOPED_TRACE(d.name);
        SCOPED_TRACE(fill);
        LogFile reader = FileHolding(d.Stream());
        ASSERT_TRUE(reader.Opened());
        ReadTarget target(fill);
        if (!reader->PeekObject(target.Header())) continue;  // refused before it reached the handler
        EXPECT_FALSE(reader->ReadObject(target.Header()));
        ExpectNoPointers(Get32(d.bytes, 12), target);
        EXPECT_FALSE(reader->MemberScratch().Used());
    }
}

TEST(DamagedObjects, FailedReadGivesTheScratchBlockBack) {
    // A read that took the scratch block and then failed leaves it free for
    // the next object.
    Bytes good = Concat({StoredHeader(6, 53), Le32(5), Le32(0), Zeros(8), Text("hello"), Zeros(1)});
    Bytes cut = Concat({StoredHeader(6, 53), Le32(5), Le32(0), Zeros(8), {'h'}});
    // The intact object is read first, to show that the cut one fails for its missing bytes and
    // not for its header or lengths.
    DirectFile first(good, kAccessRead);
    ReadTarget a;
    ASSERT_TRUE(first.Read(a.Header()));
    ASSERT_TRUE(first->FreeObject(a.Header()));

    DirectFile reader(cut, kAccessRead);
    ReadTarget target;
    EXPECT_FALSE(reader.Read(target.Header()));
    // The lengths are valid, so the block is allocated before the text turns out to hold 1 byte of
    // 5. That makes this the path on which the failing read has to return the block.
    EXPECT_NE(reader->MemberScratch().Buffer(), nullptr);  // it was taken
    EXPECT_FALSE(reader->MemberScratch().Used());
}

// objectSize is raised to the host's count once the fixed part has been read. The first two cases
// fail before that and keep the stored 50 and 62; the third fails in a member and shows the raised
// value, 74 with 4-byte pointers or 90 with 8-byte ones.
TEST(DamagedObjects, HostCountedSizeStaysWhenTheFixedPartFails) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t objectSizeAfter;
    };
    // The difference between the host structure and the 60 stored bytes: 12 or 28, depending on
    // the pointer size.
    const uint32_t delta = sizeof(ObjectType118) - 60;
    const Case kCases[] = {
        {"object shorter than the fixed part", Concat({StoredHeader(118, 50), Zeros(34)}), 50},
        {"fixed part cut short", Concat({StoredHeader(118, 62), Zeros(10)}), 62},
        {"member cut short after the fixed part",
         Concat({StoredHeader(118, 62), Zeros(16), Le32(1), Le32(0), Le32(0), {'a'}}), 62 + delta},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        DirectFile reader(c.bytes, kAccessRead);
        ReadTarget target;
        EXPECT_FALSE(reader.Read(target.Header()));
        EXPECT_EQ(target.Header()->objectSize, c.objectSizeAfter);
        ExpectNoPointers(118, target);
    }
}

}  // namespace
}  // namespace orvek::test
