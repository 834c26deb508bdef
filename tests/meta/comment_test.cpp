// Comment attributes: the map's order, the getters' size rule, loading once
// per handle without disturbing the host's reading, storing at close and in
// an update, and damaged records passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "meta/comment_text.h"
#include "meta/meta_files.h"

namespace orvek::test {
namespace {

using platform::WideString;

// Sets comment attributes on a handle, closes it, and checks what a fresh handle on the same bytes
// lists. A writer keeps the attributes in memory and stores them at Close as type-65 records in a
// region that the statistics block points to; a reading or updating handle loads that region when
// attributes are first asked for or set. The tests pin down the name order and the size rule of
// the getters, and that loading leaves the host's reading position and object count alone. Later
// ones cover replacing or appending the region in an update, and damaged records, sizes and
// positions.
WideString W(std::u16string_view text) { return WideString(text.begin(), text.end()); }

// The ASSERT needs a function that returns void. When it fails it leaves only this helper: the
// failure is recorded, but the calling test runs on.
void Set(YKTFile& file, std::u16string_view name, std::u16string_view value) {
    ASSERT_TRUE(file.SetCommentAttributeString(W(name).c_str(), W(value).c_str()));
}

// Every attribute through the exports: names by index, values by name.
std::vector<std::pair<std::u16string, std::u16string>> Attributes(YKTFile& file) {
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    DWORD count = 0;
    EXPECT_TRUE(file.GetNumCommentAttributes(&count));
    for (DWORD i = 0; i < count; ++i) {
        // Each text twice: the first call with no room tells the size.
        DWORD nameBytes = 0;
        // The getter must not write here, as the size passed in is 0. A real buffer is still
        // needed, because a null pointer would fail without reporting the size.
        WCHAR none[1];
        EXPECT_FALSE(file.GetCommentAttributeName(i, none, &nameBytes));
        // Sizes are in bytes and include the terminator, so half of them is the number of units to
        // make room for.
        std::vector<WCHAR> name(nameBytes / 2);
        EXPECT_TRUE(file.GetCommentAttributeName(i, name.data(), &nameBytes));
        DWORD valueBytes = 0;
        EXPECT_FALSE(file.GetCommentAttributeString(name.data(), none, &valueBytes));
        std::vector<WCHAR> value(valueBytes / 2);
        EXPECT_TRUE(file.GetCommentAttributeString(name.data(), value.data(), &valueBytes));
        // The terminator was needed for the lookup by name above but is no part of the text, so it
        // is cut off both strings.
        attributes.emplace_back(std::u16string(name.begin(), name.end() - 1),
                                std::u16string(value.begin(), value.end() - 1));
    }
    return attributes;
}
using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// A file closed by our writer: two host objects, then the attributes.
Bytes ClosedFile(const Pairs& attributes, uint32_t level = 6) {
    LogFile file = LogFile::Writer();
    file->SetWriteOptions(level, 0);
    for (uint32_t size : {60u, 80u}) {
        // The size also serves as time and fill byte, so the two objects differ in content and
        // their times, 60 and 80, ascend.
        Bytes object = GenericObject(20, size, size, 2, static_cast<uint8_t>(size));
        EXPECT_TRUE(file->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true));
    }
    for (const auto& [name, value] : attributes) Set(*file, name, value);
    // The attributes reach the stream only at Close, so the contents must be taken after it.
    EXPECT_TRUE(file.Close());
    return file.Contents();
}

TEST(CommentOrder, NamesCompareByTheirCodeUnits) {
    struct Case {
        std::vector<std::u16string> set, listed;
    };
    // The last case tells unsigned from signed comparison: as a signed 16-bit value 0xFF21 would
    // be negative and come before z (0x7A) and 0xE9.
    const Case cases[] = {
        {{u"Zeta", u"alpha"}, {u"Zeta", u"alpha"}},  // capitals have the smaller units
        {{u"alpha", u"Zeta"}, {u"Zeta", u"alpha"}},
        {{u"abc", u"ab"}, {u"ab", u"abc"}},          // a prefix comes first
        {{u"\xFF21", u"\x00E9", u"z", u""}, {u"", u"z", u"\x00E9", u"\xFF21"}},  // unsigned units
    };
    for (const Case& c : cases) {
        LogFile file = LogFile::Writer();
        for (const std::u16string& name : c.set) Set(*file, name, u"v");
        Pairs expected;
        for (const std::u16string& name : c.listed) expected.emplace_back(name, u"v");
        EXPECT_EQ(Attributes(*file), expected);
    }
}

TEST(CommentGetters, CopyOnlyWhatFitsWithItsTerminator) {
    LogFile file = LogFile::Writer();
    Set(*file, u"ab", u"xyz");
    struct Case {
        DWORD index;
        DWORD size;
        BOOL result;
        DWORD sizeAfter;
    };
    // The name ab takes three units with its terminator, so 6 bytes are needed. Sizes 5 and 0 fail
    // and report 6, while 100 succeeds and is cut down to 6. Index 1 is past the only attribute
    // and reports 0, which tells a missing attribute from a buffer that is too small.
    const Case cases[] = {
        {0, 5, 0, 6}, {0, 0, 0, 6}, {0, 6, 1, 6}, {0, 100, 1, 6}, {1, 100, 0, 0}, {0xFFFFFFFFu, 6, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " / " << c.size);
        WCHAR buffer[8];
        // Marks every unit, so that a write beyond the copied text, or any write by a failing
        // call, shows up below.
        std::fill(std::begin(buffer), std::end(buffer), WCHAR(0x7777));
        DWORD size = c.size;
        EXPECT_EQ(file->GetCommentAttributeName(c.index, buffer, &size), c.result);
        EXPECT_EQ(size, c.sizeAfter);
        if (c.result) {
            EXPECT_EQ(WideString(buffer, 3), W(std::u16string_view(u"ab\0", 3)));
        }
        // Nothing beyond the text, nothing at all on failure.
        EXPECT_EQ(buffer[c.result ? 3 : 0], WCHAR(0x7777));
    }

    WCHAR value[8];
    // One byte short of the 8 that xyz needs with its terminator. The failing call sets size to 8,
    // which is why the next call succeeds with the same variable.
    DWORD size = 7;
    EXPECT_FALSE(file->GetCommentAttributeString(W(u"ab").c_str(), value, &size));
    EXPECT_EQ(size, 8u);
    EXPECT_TRUE(file->GetCommentAttributeString(W(u"ab").c_str(), value, &size));
    EXPECT_EQ(WideString(value), W(u"xyz"));
    // A lookup needs the exact name: another case, a prefix, a longer name and the empty name all
    // miss and report size 0.
    for (std::u16string_view missing : {u"AB", u"a", u"abc", u""}) {
        size = 8;
        EXPECT_FALSE(file->GetCommentAttributeString(W(missing).c_str(), value, &size));
        EXPECT_EQ(size, 0u);
    }

    // Null arguments change nothing, not even the size.
    size = 8;
    DWORD count = 5;
    EXPECT_FALSE(file->GetCommentAttributeName(0, nullptr, &size));
    EXPECT_FALSE(file->GetCommentAttributeName(0, value, nullptr));
    EXPECT_FALSE(file->GetCommentAttributeString(nullptr, value, &size));
    EXPECT_FALSE(file->GetCommentAttributeString(W(u"ab").c_str(), nullptr, &size));
    EXPECT_FALSE(file->GetCommentAttributeString(W(u"ab").c_str(), value, nullptr));
    EXPECT_FALSE(file->GetNumCommentAttributes(nullptr));
    EXPECT_FALSE(file->SetCommentAttributeString(nullptr, W(u"v").c_str()));
    EXPECT_FALSE(file->SetCommentAttributeString(W(u"n").c_str(), nullptr));
    EXPECT_EQ(size, 8u);
    // The two refused calls to set an attribute added nothing, so there is still just the one from
    // the start.
    EXPECT_TRUE(file->GetNumCommentAttributes(&count));
    EXPECT_EQ(count, 1u);
}

TEST(CommentAttributes, SettingANameTwiceKeepsOneWithTheSecondValue) {
    LogFile file = LogFile::Writer();
    Set(*file, u"n", u"first");
    Set(*file, u"n", u"second");
    EXPECT_EQ(Attributes(*file), (Pairs{{u"n", u"second"}}));
}

TEST(CommentAttributes, ANewWriterHasNoneAndReadsNothing) {
    LogFile file = LogFile::Writer();
    // Starts at 9 so that the 0 must come from the call. A new writer has no stored region, so
    // asking for the count must not touch the stream.
    DWORD count = 9;
    EXPECT_TRUE(file->GetNumCommentAttributes(&count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(file.Stream().Calls(MemoryStream::kRead), 0);
}

TEST(CommentAttributes, EmptyValuesAndNamesAreStoredAndReadBack) {
    Bytes bytes = ClosedFile({{u"n", u""}, {u"", u"v"}}, 0);
    // The region's one stored container holds "", "v" and then "n", "".
    uint64_t region = Get64(bytes, 72) + Get32(bytes, 80);
    std::vector<StoredContainerInfo> containers = ParseContainers(bytes, region);
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_EQ(containers[0].payload,
              Concat({StoredRecord(0, 0, CommentText(u"", u"v")), StoredRecord(0, 0, CommentText(u"n", u""))}));
    // One unit for the name, then a zero unit to end it and another to end the empty value: 6
    // bytes in all.
    EXPECT_EQ(CommentText(u"n", u""), (Bytes{'n', 0, 0, 0, 0, 0}));

    LogFile reader = LogFile::Open(bytes);
    EXPECT_EQ(Attributes(*reader), (Pairs{{u"", u"v"}, {u"n", u""}}));
    WCHAR value[4];
    DWORD size = sizeof value;
    EXPECT_TRUE(reader->GetCommentAttributeString(W(u"n").c_str(), value, &size));
    // An empty value is found, unlike a missing one, and its size is the 2 bytes of the
    // terminator.
    EXPECT_EQ(size, 2u);
}

TEST(CommentAttributes, AWrittenFileReopenedListsThemInNameOrderLoadedOnce) {
    const Pairs written = {{u"Operator", u"R. Lind"}, {u"Note", std::u16string(3000, u'x')}, {u"Car", u"B-7"}};
    for (uint32_t level : {0u, 6u}) {
        SCOPED_TRACE(level);
        LogFile reader = LogFile::Open(ClosedFile(written, level));
        // Reversing the order in which they were set gives Car, Note, Operator, which is the name
        // order.
        EXPECT_EQ(Attributes(*reader), (Pairs{written[2], written[1], written[0]}));
        // Taken after the first listing has loaded the region; the second listing must be served
        // from memory without another read.
        int reads = reader.Stream().Calls(MemoryStream::kRead);
        EXPECT_EQ(Attributes(*reader).size(), 3u);
        EXPECT_EQ(reader.Stream().Calls(MemoryStream::kRead), reads);
    }
}

TEST(CommentAttributes, FilesWithoutACommentRegionHaveNone) {
    Bytes bytes = ClosedFile({{u"a", u"b"}});
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // Each case changes one field of the statistics block and leaves the records in place, so it
    // is the block alone that decides whether there is a region to load.
    const Case cases[] = {{"writer before comment regions", 8, 5009999},
                          {"no index region position", 72, 0},
                          {"empty region", 84, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes old = bytes;
        // The position at offset 72 is 64 bits wide, while the other two fields have 32.
        if (c.offset == 72)
            Put64(old, 72, 0);
        else
            Put32(old, c.offset, c.value);
        LogFile reader = LogFile::Open(old);
        EXPECT_TRUE(Attributes(*reader).empty());
    }
}

TEST(CommentLoading, InTheMiddleOfReadingLeavesTheReaderAndItsCount) {
    const Bytes bytes = ClosedFile({{u"a", u"1"}, {u"b", u"2"}});
    LogFile expected = LogFile::Open(bytes);
    std::vector<Bytes> objects;
    for (Bytes object = ReadNext(*expected); !object.empty(); object = ReadNext(*expected)) objects.push_back(object);
    ASSERT_GE(objects.size(), 2u);

    // Loads the attributes after every possible number of reads, from none to all. Plain reading
    // also returns the attribute records, so some of these stops lie inside the region that is
    // being loaded.
    for (size_t readFirst = 0; readFirst <= objects.size(); ++readFirst) {
        SCOPED_TRACE(readFirst);
        LogFile reader = LogFile::Open(bytes);
        for (size_t i = 0; i < readFirst; ++i) ASSERT_EQ(ReadNext(*reader), objects[i]);
        const uint32_t objectsRead = reader->Statistics().objectsRead;
        EXPECT_EQ(Attributes(*reader).size(), 2u);
        // The loader reads objects from the same file, but they must not appear in the count the
        // host sees.
        EXPECT_EQ(reader->Statistics().objectsRead, objectsRead);
        for (size_t i = readFirst; i < objects.size(); ++i) EXPECT_EQ(ReadNext(*reader), objects[i]);
        EXPECT_TRUE(ReadNext(*reader).empty());
    }
    // And between a peek and its read.
    LogFile reader = LogFile::Open(bytes);
    ObjectHeader header{};
    ASSERT_TRUE(reader->PeekObject(&header));
    EXPECT_EQ(Attributes(*reader).size(), 2u);
    Bytes object(objects[0].size(), 0);
    // ReadObject takes the buffer with the peeked header already in it. Loading in between must
    // not lose the peeked object, or this read would return a different one.
    std::memcpy(object.data(), &header, sizeof header);
    ASSERT_TRUE(reader->ReadObject(reinterpret_cast<ObjectHeader*>(object.data())));
    EXPECT_EQ(object, objects[0]);
}

TEST(CommentLoading, AfterATimeSeekFindsThemAndKeepsTheHeldObject) {
    LogFile writer = LogFile::Writer();
    for (uint32_t i = 1; i <= 3000; ++i) {
        // 3000 objects of 100 bytes fill more than two containers of 131072, so the loader has to
        // leave the container the seek ended in. The changing fill byte tells neighbouring objects
        // apart.
        Bytes object = GenericObject(20, 100, i * 1000, 2, static_cast<uint8_t>(i));
        ASSERT_TRUE(writer->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true));
    }
    Set(*writer, u"a", u"1");
    Set(*writer, u"b", u"2");
    ASSERT_TRUE(writer.Close());
    const Bytes bytes = writer.Contents();

    LogFile reader = LogFile::Open(bytes);
    ASSERT_TRUE(reader->SeekTimeInternal(1500000, nullptr, nullptr, 0));
    // The seek stops on object 1500, at 1500000 ns, and keeps it for the next read. Loading has to
    // give it back unread, so that the reads below begin with 1500 and not 1501.
    ASSERT_TRUE(reader->ObjectHeld());
    const uint32_t objectsRead = reader->Statistics().objectsRead;
    EXPECT_EQ(Attributes(*reader), (Pairs{{u"a", u"1"}, {u"b", u"2"}}));
    EXPECT_TRUE(reader->ObjectHeld());
    EXPECT_EQ(reader->Statistics().objectsRead, objectsRead);
    for (uint32_t i = 1500; i < 1503; ++i)
        EXPECT_EQ(ReadNext(*reader), GenericObject(20, 100, i * 1000, 2, static_cast<uint8_t>(i)));
}

// ---- update mode

TEST(CommentUpdate, ReadingThemAndClosingLeavesEveryByte) {
    const Bytes bytes = ClosedFile({{u"Note", u"hello"}});
    LogFile file = LogFile::Open(bytes, kAccessUpdate);
    EXPECT_EQ(Attributes(*file), (Pairs{{u"Note", u"hello"}}));
    EXPECT_TRUE(file.Close());
    // Loading is no change: an update handle that only read the attributes must not rewrite the
    // region or the block.
    EXPECT_EQ(file.Contents(), bytes);
}

TEST(CommentUpdate, ALoadedRegionIsReplacedWithTheChange) {
    const Bytes bytes = ClosedFile({{u"Note", u"hello"}, {u"Car", u"B-7"}});
    LogFile file = LogFile::Open(bytes, kAccessUpdate);
    // Nothing was asked for before this, so setting has to load the stored attributes itself.
    // Otherwise Car, which is not set here, would be lost when the region is replaced at Close.
    Set(*file, u"Note", u"changed");
    Set(*file, u"Author", u"me");
    EXPECT_TRUE(file.Close());
    LogFile reader = LogFile::Open(file.Contents());
    EXPECT_EQ(Attributes(*reader), (Pairs{{u"Author", u"me"}, {u"Car", u"B-7"}, {u"Note", u"changed"}}));
}

TEST(CommentUpdate, AnOldFileGetsItsRegionAppendedAndTheNewApiNumber) {
    Bytes object = GenericObject(20, 40);
    Bytes bytes = Concat({StatisticsBlock(144, 4000000, 0), StoredContainer(object)});
    // The block was built for a file of 144 bytes; its size field must take in the container as
    // well, which makes 144 + 32 + 40 = 216.
    Put64(bytes, 16, bytes.size());
    LogFile file = LogFile::Open(bytes, kAccessUpdate);
    EXPECT_TRUE(Attributes(*file).empty());
    Set(*file, u"Note", u"x");
    EXPECT_TRUE(file.Close());
    Bytes after = file.Contents();
    // Everything behind the statistics block stays as it was: the update appends the region and
    // rewrites only the first 144 bytes.
    EXPECT_EQ(Bytes(after.begin() + 144, after.begin() + static_cast<std::ptrdiff_t>(bytes.size())),
              Bytes(bytes.begin() + 144, bytes.end()));
    // The number has to rise along with the append, since a reader ignores the region of a file
    // whose block carries a number from before comment regions.
    EXPECT_EQ(Get32(after, 8), 5020100u);
    // The region begins at the old end of the file, 216, in a container of its own, hence the
    // offset 0.
    EXPECT_EQ(Get64(after, 72), bytes.size());
    EXPECT_EQ(Get32(after, 80), 0u);
    LogFile reader = LogFile::Open(after);
    EXPECT_EQ(Attributes(*reader), (Pairs{{u"Note", u"x"}}));
    EXPECT_EQ(ReadAllTypes(*reader), (std::vector<uint32_t>{20, 65}));  // the object, the attribute
}

// ---- damaged records

TEST(CommentText, SplitsOnlyWithinItsLength) {
    struct Case {
        const char* what;
        Bytes text;
        bool parsed;
        std::u16string name, value;
    };
    // Text is read in units of two bytes. In the seventh case the units are 0x0061, 0x6200, 0x6300
    // and 0, so the zero bytes next to each other at 1 and 2 belong to different units and only
    // one terminator is found. The odd length is refused even though both terminators are there,
    // while units behind the value's terminator are ignored.
    const Case cases[] = {
        {"sound", CommentText(u"ab", u"c"), true, u"ab", u"c"},
        {"both empty", CommentText(u"", u""), true, u"", u""},
        {"no zero unit", {'a', 0, 'b', 0}, false, u"", u""},
        {"one zero unit", {'a', 0, 0, 0, 'b', 0}, false, u"", u""},
        {"odd length", {'a', 0, 0, 0, 'b', 0, 0, 0, 0}, false, u"", u""},
        {"empty", {}, false, u"", u""},
        {"zero bytes that are no zero unit", {'a', 0, 0, 'b', 0, 'c', 0, 0}, false, u"", u""},
        {"more behind the value", Concat({CommentText(u"n", u"v"), {'x', 0}}), true, u"n", u"v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly as long as the text, so that a read beyond it is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.text.size() + 1]);
        if (!c.text.empty()) std::memcpy(exact.get(), c.text.data(), c.text.size());
        WideString name, value;
        EXPECT_EQ(meta::ParseCommentText(c.text.empty() ? nullptr : exact.get(), static_cast<uint32_t>(c.text.size()),
                                         name, value),
                  c.parsed);
        if (c.parsed) {
            EXPECT_EQ(name, W(c.name));
            EXPECT_EQ(value, W(c.value));
        }
    }
}

TEST(CommentDamage, BrokenRecordsArePassedOverAndTheRestStillLoads) {
    const Bytes data = Concat({GenericObject(20, 40), GenericObject(21, 44)});
    Bytes beyond = StoredRecord(0, 0, CommentText(u"x", u"y"), 400);  // a length beyond the object
    // Sound records stand at both ends. B comes right after the record with the false length of
    // 400, so it is found only if the step to the next record does not follow that length.
    const Bytes region = Concat({
        StoredRecord(0, 0, CommentText(u"A", u"1")),
        StoredRecord(0, 0, {'n', 0, 'o', 0}),                 // no zero unit
        StoredRecord(0, 0, {'n', 0, 0, 0, 'v', 0, 0, 0, 0}),  // odd length
        StoredRecord(0, 0, {'n', 0, 0, 0, 'v', 0}),           // one zero unit
        beyond,
        StoredRecord(0, 0, CommentText(u"B", u"2")),
    });
    const Bytes bytes = FileWithCommentRegion(data, region);
    for (DWORD access : {kAccessRead, kAccessUpdate}) {
        SCOPED_TRACE(access);
        LogFile reader = LogFile::Open(bytes, access);
        EXPECT_EQ(Attributes(*reader), (Pairs{{u"A", u"1"}, {u"B", u"2"}}));
        // Loading past the damage leaves the host's own reading intact: its second object is still
        // the one of type 21.
        EXPECT_EQ(ReadAllTypes(*reader).at(1), 21u);
    }
}

TEST(CommentLoading, StopsAtTheEndOfTheRegion) {
    // What an update keeps behind the region is not read as attributes, even
    // when it looks like them.
    Bytes bytes = FileWithCommentRegion(GenericObject(20, 40), StoredRecord(0, 0, CommentText(u"A", u"1")));
    Bytes tail = StoredContainer(StoredRecord(0, 0, CommentText(u"T", u"tail")));
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    // Takes the added container into the recorded file size, so that only the region's own end can
    // keep T out of the list.
    Put64(bytes, 16, bytes.size());
    LogFile reader = LogFile::Open(bytes);
    EXPECT_EQ(Attributes(*reader), (Pairs{{u"A", u"1"}}));
}

TEST(CommentDamage, ARecordOfAnotherKindEndsTheRegion) {
    const Bytes region = Concat({StoredRecord(0, 0, CommentText(u"A", u"1")), StoredChunk(1, 4, Pattern(4)),
                                 StoredRecord(0, 0, CommentText(u"B", u"2"))});
    // A comment record with broken text is skipped, but a record of another kind stops the
    // loading, so B is not reached although it is sound.
    LogFile reader = LogFile::Open(FileWithCommentRegion(GenericObject(20, 40), region));
    EXPECT_EQ(Attributes(*reader), (Pairs{{u"A", u"1"}}));
}

TEST(CommentDamage, ARegionThatCannotBeReachedLoadsNothing) {
    Bytes bytes = FileWithCommentRegion(GenericObject(20, 40), StoredRecord(0, 0, CommentText(u"A", u"1")));
    // The first position is far beyond the end, the second has the top bit set and would be
    // negative as a signed number, and the third lies inside the 144-byte statistics block.
    for (uint64_t position : {uint64_t{1} << 40, uint64_t{1} << 63, uint64_t{100}}) {
        SCOPED_TRACE(position);
        Bytes damaged = bytes;
        Put64(damaged, 72, position);
        LogFile reader = LogFile::Open(damaged);
        // The count still succeeds, with 0 attributes, and the failed attempt must leave the
        // reader in front of its first object, as the next line checks.
        EXPECT_TRUE(Attributes(*reader).empty());
        EXPECT_EQ(ReadAllTypes(*reader).at(0), 20u);
    }
}

}  // namespace
}  // namespace orvek::test
