// Closing a file opened for update: the comment region is replaced when the
// attributes changed, whatever followed it moves behind the new region, and
// no failure may lose data silently.
#include <gtest/gtest.h>

#include <cstring>

#include "fakes/log_files.h"
#include "fakes/temp_files.h"

namespace orvek::test {
namespace {

void SetAttribute(YKTFile& file, const char* name, const std::string& value) {
    file.SetCommentsLoaded(true);
    file.CommentAttributes()[Wide(name)] = CommentEntry{Wide(value.c_str()), true};
}

// A file closed by our writer at the level, with the attributes given.
Bytes ClosedFile(uint8_t level, const std::vector<std::pair<const char*, std::string>>& attributes) {
    LogFile file = LogFile::Writer();
    file->SetWriteOptions(level, 0);
    Bytes object = GenericObject(20, 100, 5, 2);
    file->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true);
    for (const auto& [name, value] : attributes) SetAttribute(*file, name, value);
    EXPECT_TRUE(file.Close());
    return file.Contents();
}

struct Region {
    uint64_t start;
    uint32_t size;
};
Region CommentRegion(const Bytes& file) { return {Get64(file, 72) + Get32(file, 80), Get32(file, 84)}; }

// The attributes stored in a file's comment region, as name=value texts.
std::vector<std::string> StoredAttributes(const Bytes& file) {
    Region region = CommentRegion(file);
    std::vector<std::string> attributes;
    for (const StoredContainerInfo& container : ParseContainers(file, region.start, region.start + region.size)) {
        const Bytes& payload = container.payload;
        for (size_t p = 0; p + 48 <= payload.size();) {
            uint32_t length = Get32(payload, p + 40);
            std::string text;
            for (uint32_t i = 0; i + 1 < length; i += 2) {
                uint16_t unit = Get16(payload, p + 48 + i);
                text.push_back(unit == 0 ? (i + 2 < length ? '=' : '\0') : static_cast<char>(unit));
            }
            if (!text.empty() && text.back() == '\0') text.pop_back();
            attributes.push_back(text);
            p += 48 + length + length % 4;
        }
    }
    return attributes;
}

TEST(UpdateClose, UnchangedAttributesLeaveEveryByte) {
    Bytes bytes = ClosedFile(6, {{"Note", "hello"}});
    LogFile file = LogFile::Open(bytes, kAccessUpdate);
    ASSERT_TRUE(file.Opened());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.Contents(), bytes);
}

TEST(UpdateClose, ReplacesTheCommentRegion) {
    Bytes bytes = ClosedFile(6, {{"Note", "hello"}});
    LogFile file = LogFile::Open(bytes, kAccessUpdate);
    SetAttribute(*file, "Note", "changed");
    SetAttribute(*file, "Author", "me");
    EXPECT_TRUE(file.Close());
    Bytes after = file.Contents();
    EXPECT_EQ(StoredAttributes(after), (std::vector<std::string>{"Author=me", "Note=changed"}));
    Region region = CommentRegion(after);
    EXPECT_EQ(Get64(after, 16), region.start + region.size);  // fileSize
    // Beside the sizes, the block stays: count, times and the index region.
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 16), Bytes(bytes.begin(), bytes.begin() + 16));
    EXPECT_EQ(Bytes(after.begin() + 32, after.begin() + 84), Bytes(bytes.begin() + 32, bytes.begin() + 84));
}

TEST(UpdateClose, OldFileWithoutRegionsGetsOneAtItsEnd) {
    Bytes object = GenericObject(20, 40);
    Bytes bytes = Concat({StatisticsBlock(144, 4000000, 0), StoredContainer(object)});
    Put64(bytes, 16, bytes.size());
    LogFile file = LogFile::Open(bytes, kAccessUpdate);
    SetAttribute(*file, "Note", "x");
    EXPECT_TRUE(file.Close());
    Bytes after = file.Contents();
    EXPECT_EQ(Get32(after, 8), 5020100u);
    EXPECT_EQ(Get64(after, 72), bytes.size());
    EXPECT_EQ(Get32(after, 80), 0u);
    EXPECT_EQ(StoredAttributes(after), std::vector<std::string>{"Note=x"});
    EXPECT_EQ(Get64(after, 16), after.size());
}

TEST(UpdateClose, UnclosedFileTakesNoChangeAndStaysAsItWas) {
    // A writer that never closed leaves the creation block: fileSize 0 and
    // no regions. A block written over it would count no objects and name
    // no index, so that the file would read as damaged.
    LogFile writer = LogFile::Writer();
    writer->SetWriteOptions(0, 0);
    Bytes object = GenericObject(20, 40);
    writer->WriteObjectInternal(reinterpret_cast<ObjectHeader*>(object.data()), true);
    ASSERT_TRUE(writer->FlushBuffers(1));
    Bytes unclosed = writer.Contents();
    ASSERT_EQ(Get64(unclosed, 16), 0u);

    LogFile refused = LogFile::Open(unclosed, kAccessUpdate);
    ASSERT_TRUE(refused.Opened());  // it can still be looked at
    const WCHAR name[] = {'A', 0}, value[] = {'1', 0};
    EXPECT_FALSE(refused->SetCommentAttributeString(name, value));
    EXPECT_TRUE(refused.Close());
    EXPECT_EQ(refused.Contents(), unclosed);

    // A change that reaches the close by another way is not stored either.
    LogFile forced = LogFile::Open(unclosed, kAccessUpdate);
    SetAttribute(*forced, "A", "1");
    EXPECT_FALSE(forced.Close());
    EXPECT_EQ(forced.Contents(), unclosed);

    // A file from before the stored file size is no unclosed file: its
    // update still goes to the real end.
    Bytes old = unclosed;
    Put32(old, 8, 1000000);
    LogFile updated = LogFile::Open(old, kAccessUpdate);
    SetAttribute(*updated, "A", "1");
    EXPECT_TRUE(updated.Close());
    EXPECT_EQ(StoredAttributes(updated.Contents()), std::vector<std::string>{"A=1"});
}

TEST(UpdateClose, StoredLevelAboveNineIsUsedAsNine) {
    Bytes bytes = ClosedFile(6, {{"Note", "hello"}});
    bytes[13] = 12;
    LogFile file = LogFile::Open(bytes, kAccessUpdate);
    SetAttribute(*file, "Note", "kept");
    EXPECT_TRUE(file.Close());
    Bytes after = file.Contents();
    EXPECT_EQ(StoredAttributes(after), std::vector<std::string>{"Note=kept"});
    EXPECT_EQ(after[13], 12u);  // the stored level itself is the file's business
}

TEST(UpdateClose, RegionThatCannotBeWrittenLeavesTheFileAsItWas) {
    Bytes bytes = ClosedFile(6, {{"Note", "hello"}});
    LogFile file = LogFile::Open(bytes, kAccessUpdate);
    SetAttribute(*file, "Note", "lost?");
    file.Stream().FailAt(MemoryStream::kWrite, 1, true);
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.Contents(), bytes);
}

TEST(UpdateClose, DamagedOldRegionLeavesTheFileAsItWas) {
    Bytes bytes = ClosedFile(0, {{"Note", "hello"}});
    Region region = CommentRegion(bytes);
    for (uint32_t objectSize : {0u, 31u}) {
        SCOPED_TRACE(objectSize);
        Bytes damaged = bytes;
        Put32(damaged, region.start + 8, objectSize);  // a container that would never advance
        LogFile file = LogFile::Open(damaged, kAccessUpdate);
        SetAttribute(*file, "Note", "new");
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(file.Contents(), damaged);
    }
}

TEST(UpdateClose, RegionBehindTheEndOfTheFileLeavesTheFileAsItWas) {
    Bytes bytes = ClosedFile(0, {});
    Put64(bytes, 72, uint64_t{1} << 40);  // indexRegionPosition far behind the end
    Put32(bytes, 84, 0);
    LogFile file = LogFile::Open(bytes, kAccessUpdate);
    SetAttribute(*file, "Note", "new");
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.Contents(), bytes);
}

TEST(UpdateClose, ShorterRegionPullsTheTailForwardAndShrinksTheFile) {
    // A 600-byte region (one stored container holding one 568-byte record)
    // is replaced by a 200-byte one; 1000 bytes of tail follow it.
    Bytes bytes = ClosedFile(0, {{"Note", std::string(254, 'v')}});
    ASSERT_EQ(CommentRegion(bytes).size, 600u);
    Bytes tail(1000);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i * 7);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    Put64(bytes, 16, bytes.size());

    TempDir dir;
    WriteWholeFile(dir.Path("update.log"), bytes);
    auto* file = new YKTFile();
    file->AddRef();
    ASSERT_TRUE(file->Open(nullptr, dir.WidePath("update.log").c_str(), kAccessUpdate, nullptr, nullptr, nullptr));
    SetAttribute(*file, "Note", std::string(54, 'w'));
    EXPECT_TRUE(file->Close());

    Bytes after = ReadWholeFile(dir.Path("update.log"));
    ASSERT_EQ(after.size(), bytes.size() - 400);
    EXPECT_EQ(Bytes(after.end() - 1000, after.end()), tail);
    EXPECT_EQ(CommentRegion(after).size, 200u);
    EXPECT_EQ(Get64(after, 16), after.size());
    EXPECT_EQ(Get64(after, 24), Get64(bytes, 24) - 400);  // uncompressed: 600 out, 200 in
}

// The bytes of the index and comment regions that a file's block names.
Bytes NamedRegions(const Bytes& file) {
    const uint64_t start = Get64(file, 72);
    const uint64_t size = uint64_t{Get32(file, 80)} + Get32(file, 84);
    if (start > file.size() || size > file.size() - start) return {};
    return Bytes(file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(start + size));
}

// The attributes a reader loads, as name=value texts.
std::vector<std::string> LoadedAttributes(const Bytes& bytes) {
    LogFile file = LogFile::Open(bytes);
    std::vector<std::string> attributes;
    if (!file.Opened() || !file->LoadCommentAttributes()) return {"(not loadable)"};
    for (const auto& [name, entry] : file->CommentAttributes()) {
        std::string text;
        for (WCHAR unit : name) text.push_back(static_cast<char>(unit));
        text.push_back('=');
        for (WCHAR unit : entry.value) text.push_back(static_cast<char>(unit));
        attributes.push_back(text);
    }
    return attributes;
}

// The host's objects (type 20) a reader finds from the first object on.
int HostObjectsRead(const Bytes& bytes) {
    LogFile file = LogFile::Open(bytes);
    int count = 0;
    ObjectHeader header{};
    while (file.Opened() && file->PeekObject(&header) && header.objectType == 20 && header.objectSize <= 256) {
        Bytes object(256, 0);
        std::memcpy(object.data(), &header, sizeof header);
        if (!file->ReadObject(reinterpret_cast<ObjectHeader*>(object.data()))) break;
        ++count;
    }
    return count;
}

TEST(UpdateClose, ALongerRegionWhoseLastBlockWriteFailsReadsWholeFromTheStagedCopy) {
    // The new comment region is longer than the old one and the index
    // region together: written in place, it reaches past the old end of
    // the file, where the staged copy must therefore not begin. The last
    // write of the close, the block naming the regions in place, fails:
    // the block still names the copy, which must hold the index and the
    // new comments as a clean close stores them.
    const Bytes bytes = ClosedFile(0, {{"Note", "hello"}});
    const std::string value(3000, 'x');
    Bytes clean;
    int writes = 0;
    {
        LogFile file = LogFile::Open(bytes, kAccessUpdate);
        SetAttribute(*file, "Note", value);
        const int before = file.Stream().Calls(MemoryStream::kWrite);
        ASSERT_TRUE(file.Close());
        writes = file.Stream().Calls(MemoryStream::kWrite) - before;
        clean = file.Contents();
    }
    ASSERT_GT(clean.size(), bytes.size() + Get32(bytes, 80) + Get32(bytes, 84));

    LogFile file = LogFile::Open(bytes, kAccessUpdate);
    SetAttribute(*file, "Note", value);
    file.Stream().FailAt(MemoryStream::kWrite, file.Stream().Calls(MemoryStream::kWrite) + writes);
    EXPECT_FALSE(file.Close());
    const Bytes after = file.Contents();
    EXPECT_GE(Get64(after, 72), bytes.size());  // the block names the copy behind the old end
    EXPECT_EQ(NamedRegions(after), NamedRegions(clean));
    EXPECT_EQ(LoadedAttributes(after), std::vector<std::string>{"Note=" + value});
    EXPECT_EQ(HostObjectsRead(after), 1);
}

TEST(UpdateClose, AStreamFailingAtAnyCallLeavesTheOldOrTheNewAttributesAndEveryObject) {
    Bytes withTail = ClosedFile(0, {{"Note", std::string(254, 'v')}});
    withTail.resize(withTail.size() + 1000, 0x5A);
    Put64(withTail, 16, withTail.size());
    Bytes oldFormat = Concat({StatisticsBlock(144, 4000000, 0), StoredContainer(GenericObject(20, 40))});
    Put64(oldFormat, 16, oldFormat.size());
    struct Case {
        const char* what;
        Bytes file;
        std::string value;
    } cases[] = {
        {"a longer region", ClosedFile(6, {{"Note", "hello"}}), std::string(3000, 'x')},
        {"a shorter region with a tail", withTail, std::string(54, 'w')},
        {"a file without regions", oldFormat, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = LoadedAttributes(c.file);
        const std::vector<std::string> changed = {"Note=" + c.value};
        const int objects = HostObjectsRead(c.file);
        ASSERT_EQ(objects, 1);

        Bytes clean;
        int closeCalls = 0;
        {
            LogFile file = LogFile::Open(c.file, kAccessUpdate);
            SetAttribute(*file, "Note", c.value);
            const int calls = file.Stream().AllCalls();
            ASSERT_TRUE(file.Close());
            closeCalls = file.Stream().AllCalls() - calls;
            clean = file.Contents();
            ASSERT_EQ(LoadedAttributes(clean), changed);
        }
        // Every call failing in turn, then a disk filling up at every size
        // between the old file and the largest the close makes.
        const int runs = closeCalls + static_cast<int>(clean.size() - c.file.size());
        for (int n = 1; n <= runs; ++n) {
            SCOPED_TRACE(testing::Message() << "run " << n << ", " << closeCalls << " calls");
            LogFile file = LogFile::Open(c.file, kAccessUpdate);
            SetAttribute(*file, "Note", c.value);
            if (n <= closeCalls)
                file.Stream().FailAtAnyOperation(file.Stream().AllCalls() + n);
            else
                file.Stream().LimitSize(c.file.size() + static_cast<uint64_t>(n - closeCalls - 1));
            const BOOL closed = file.Close();
            const Bytes after = file.Contents();
            const std::vector<std::string> stored = LoadedAttributes(after);
            EXPECT_TRUE(stored == before || stored == changed);
            EXPECT_EQ(HostObjectsRead(after), objects);
            if (closed) {
                EXPECT_EQ(after, clean);
            } else if (stored == before) {
                // Only bytes behind the old end may have been added (a disk
                // file is cut back to its old size).
                ASSERT_GE(after.size(), c.file.size());
                EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<long>(c.file.size())), c.file);
            }
        }
    }
}

}  // namespace
}  // namespace orvek::test
