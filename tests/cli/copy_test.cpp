// recompress's copy: every object with its members, every metadata record
// and comment attribute arrive in the new file at the new level.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "copy.h"
#include "errors.h"
#include "extras.h"
#include "fakes/temp_files.h"
#include "file_walk.h"
#include "log_file.h"
#include "members.h"
#include "orvek/objects.h"

namespace orvek::cli {
namespace {

using test::TempDir;

// Gives the 32-byte header shared by the test objects, with version 1 and the time in nanoseconds.
// The caller works out the size: it has to cover the header, the fixed part and the bytes of all
// members.
ObjectHeader32 Header(uint32_t type, uint32_t size, uint64_t time) {
    return ObjectHeader32{KT_OBJECT_SIGNATURE, 32, 1, size, type, KT_TIME_UNIT_NANOS, 0, 0, time};
}

// The counts the copy test expects come from here: one object of type 6, one of type 118, 3000
// frames and one raw object of type 200 make 3003. The metadata record and the two comments are
// counted apart from them.
void WriteSource(const std::string& path) {
    LogFile file(path, KT_ACCESS_WRITE);
    std::vector<uint8_t> record(5000);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
    WriteMetadata(file, record, 7);  // three chunks

    char first[] = "alpha";
    char second[] = "be";
    ObjectType6 texts{};
    // The size is that of the object in the file: 48 fixed bytes and the 5 and 2 text bytes, 55 in
    // all. The terminating zeros of the two arrays are not counted.
    texts.header = Header(6, 48 + 5 + 2, 1000);
    texts.length32 = 5;
    texts.length36 = 2;
    texts.member40 = first;
    texts.member44 = second;
    file.Write(reinterpret_cast<ObjectHeader*>(&texts));

    WCHAR greeting[] = {'G', 'r', 0xFC, 0xDF, 'e'};  // "Grüße"
    ObjectType118 wide{};
    // The size counts bytes while length48 counts characters, so the five characters of the
    // greeting add sizeof greeting here and 5 there.
    wide.header = Header(118, static_cast<uint32_t>(sizeof wide + sizeof greeting), 2000);
    wide.length48 = 5;
    wide.member60 = greeting;
    file.Write(reinterpret_cast<ObjectHeader*>(&wide));

    for (uint32_t i = 0; i < 3000; ++i) {  // enough for several containers
        struct {
            ObjectHeader32 header;
            uint8_t body[16];
        } frame{Header(1, 48, 3000 + i), {static_cast<uint8_t>(i), 8}};
        file.Write(reinterpret_cast<ObjectHeader*>(&frame));
    }
    // 45 is no multiple of four, and the mark sits in the very last byte, so a copy that rounds
    // the size down loses it.
    uint8_t raw[45] = {};
    ObjectHeader base{KT_OBJECT_SIGNATURE, 16, 1, sizeof raw, 200};
    std::memcpy(raw, &base, sizeof base);
    raw[44] = 0x5A;
    file.Write(reinterpret_cast<ObjectHeader*>(raw));

    WriteComment(file, {"driver", "A. Example"});
    WriteComment(file, {"route", "Ring, 2 laps"});
    file.Close();
}

// Each object as one comparable text: its header, body or members.
std::vector<std::string> Objects(const std::string& path) {
    LogFile file(path, KT_ACCESS_READ);
    std::vector<std::string> objects;
    while (const ObjectBuffer* object = file.Next()) {
        const ObjectHeader* o = object->Header();
        if (o->objectType == 115) continue;  // positions differ with the level
        // These 16 bytes are the base header with the sizes and the type. Building the string from
        // a pointer and a length keeps the zero bytes in it.
        std::string text(reinterpret_cast<const char*>(object->Bytes()), 16);
        std::vector<MemberView> members = MembersOf(o);
        // A type without a host structure has no members to describe, so its bytes behind the base
        // header are compared raw. That needs an objectSize of at least 16, or the subtraction
        // wraps.
        if (HostStructureSize(o->objectType) == 0) {
            text.append(reinterpret_cast<const char*>(object->Bytes()) + 16, o->objectSize - 16);
        } else {
            for (const MemberView& member : members) {
                // The bar keeps neighbouring members apart, so text moving from one to the next
                // changes the result. The UTF-16 test searches for it too.
                text += '|';
                text += DescribeMember(member, 0);
            }
        }
        objects.push_back(text);
    }
    return objects;
}

TEST(Copy, EveryObjectRecordAndAttributeArrivesAtTheNewLevel) {
    TempDir dir;
    std::string source = dir.Narrow("source.log"), stored = dir.Narrow("stored.log"),
                again = dir.Narrow("again.log");
    WriteSource(source);
    CopyResult first = CopyLogFile(source, stored, 0);
    // The second copy reads the first one, not the source, so an object lost at level 0 would be
    // missing at level 9 as well.
    CopyResult second = CopyLogFile(stored, again, 9);
    EXPECT_EQ(first.objects, 3003u);
    EXPECT_EQ(first.metadataRecords, 1u);
    EXPECT_EQ(first.comments, 2u);
    EXPECT_EQ(second.objects, first.objects);

    std::vector<std::string> original = Objects(source);
    EXPECT_EQ(Objects(stored), original);
    EXPECT_EQ(Objects(again), original);

    for (const std::string& path : {stored, again}) {
        LogFile file(path, KT_ACCESS_READ);
        std::vector<MetadataRecord> records = ReadMetadata(file);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].kind, 7);
        ASSERT_EQ(records[0].bytes.size(), 5000u);
        // The last byte of the third chunk: 4999 * 7 is 34993, which leaves 177 in a byte.
        EXPECT_EQ(records[0].bytes[4999], static_cast<uint8_t>(4999 * 7));
        std::vector<CommentAttribute> comments = ReadComments(file);
        ASSERT_EQ(comments.size(), 2u);
        EXPECT_EQ(comments[1].name, "route");
        EXPECT_EQ(comments[1].value, "Ring, 2 laps");
    }
    WalkResult walk = WalkFile(stored);
    EXPECT_TRUE(walk.Intact());
    EXPECT_EQ(walk.block.compressionLevel, 0);
    // At level 0 nothing is compressed, so every container must be a stored one.
    EXPECT_EQ(walk.storedContainers, walk.containers);
    EXPECT_EQ(WalkFile(again).block.compressionLevel, 9);
}

TEST(Copy, UTF16MembersReadAsUtf8Text) {
    TempDir dir;
    std::string source = dir.Narrow("source.log");
    WriteSource(source);
    std::vector<std::string> objects = Objects(source);
    bool found = false;
    // The literal is split before the e because a hex escape takes every hex digit that follows,
    // and \x9Fe would be one value too large for a char.
    for (const std::string& object : objects) found = found || object.find("|\"Gr\xC3\xBC\xC3\x9F" "e\"") != std::string::npos;
    EXPECT_TRUE(found);
}

TEST(Copy, AnInputThatEndsEarlyLeavesNoCopy) {
    TempDir dir;
    std::string source = dir.Narrow("source.log"), cut = dir.Narrow("cut.log"), copy = dir.Narrow("copy.log");
    WriteSource(source);
    std::vector<uint8_t> bytes = test::ReadWholeFile(source);
    bytes[bytes.size() / 3] ^= 0xFF;  // inside a data container
    test::WriteWholeFile(cut, bytes);
    EXPECT_THROW(CopyLogFile(cut, copy, 6), ToolError);
    EXPECT_FALSE(std::filesystem::exists(copy));
}

}  // namespace
}  // namespace orvek::cli
