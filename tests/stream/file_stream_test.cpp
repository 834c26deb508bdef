/*
 * Runs a COM stream over real files in a temporary folder and checks its results, its positions
 * and the bytes that reach the disk. Each test opens the file through a small owner that holds one
 * reference; the file is closed when that owner goes out of scope. Tests that look at the finished
 * file, or open it again, therefore put the writing stream in an inner block. The access value
 * given at opening decides whether a file is created, emptied or must already exist, and which
 * later calls succeed.
 */
#include "stream/file_stream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/access.h"
#include "fakes/temp_files.h"

namespace orvek {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// A file stream with one reference, released at the end of the scope.
struct Stream {
    // The result of opening is stored rather than checked, so that tests can also construct
    // streams whose opening must fail.
    explicit Stream(const test::WideText& name, DWORD access) : stream(new YFileStream()) {
        stream->AddRef();
        opened = stream->OpenFile(name.c_str(), access);
    }
    ~Stream() { stream->Release(); }
    YFileStream* operator->() const { return stream; }
    YFileStream* stream;
    HRESULT opened;
};

// Moves by zero from the current place, so asking does not change the position. A failed seek is
// recorded as a test failure and yields 0.
uint64_t Tell(YFileStream* stream) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER position{};
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_CUR, &position), S_OK);
    return position.QuadPart;
}

// Reading and updating need an existing file, while writing creates one or empties the one there.
// IsOpen must repeat the result of OpenFile, failures included.
TEST(FileStream, OpensByAccessValue) {
    TempDir dir;
    WriteWholeFile(dir.Path("existing"), {1, 2, 3});
    struct Case {
        const char* file;
        DWORD access;
        HRESULT expected;
    };
    const Case cases[] = {
        {"missing", kAccessRead, E_FAIL},
        {"missing", kAccessUpdate, E_FAIL},
        {"missing", 0, E_FAIL},
        {"missing", 0x20000000, E_FAIL},
        {"existing", kAccessRead, S_OK},
        {"existing", kAccessUpdate, S_OK},
    };
    for (const Case& c : cases) {
        Stream stream(dir.WidePath(c.file), c.access);
        EXPECT_EQ(stream.opened, c.expected) << c.file << " " << std::hex << c.access;
        EXPECT_EQ(stream->IsOpen(), c.expected);
    }
    // None of the four failed attempts may leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("missing")));
    {
        Stream stream(dir.WidePath("existing"), kAccessWrite);
        EXPECT_EQ(stream.opened, S_OK);
    }
    EXPECT_EQ(std::filesystem::file_size(dir.Path("existing")), 0u);  // writing empties it
}

TEST(FileStream, ShortReadAtTheEndSucceedsAndTheStreamStaysUsable) {
    TempDir dir;
    WriteWholeFile(dir.Path("f"), std::vector<uint8_t>(10, 5));
    Stream stream(dir.WidePath("f"), kAccessRead);
    LARGE_INTEGER to;
    // From 7 in a file of 10 bytes, a read of 8 can deliver only 3. Both this and the next read,
    // which gets 0 bytes, return S_OK, so the end shows only in the count.
    to.QuadPart = 7;
    ASSERT_EQ(stream->Seek(to, STREAM_SEEK_SET, nullptr), S_OK);
    uint8_t buffer[8];
    ULONG read = 99;
    EXPECT_EQ(stream->Read(buffer, 8, &read), S_OK);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(stream->Read(buffer, 8, &read), S_OK);
    EXPECT_EQ(read, 0u);
    to.QuadPart = 0;
    EXPECT_EQ(stream->Seek(to, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(stream->Read(buffer, 8, &read), S_OK);
    EXPECT_EQ(read, 8u);
}

TEST(FileStream, ReadOnAWritingStreamEndsAtOnceAndKeepsItUsable) {
    TempDir dir;
    Stream stream(dir.WidePath("f"), kAccessWrite);
    uint8_t buffer[8];
    ULONG read = 99;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, 0u);
    ULONG written = 0;
    EXPECT_EQ(stream->Write(buffer, sizeof buffer, &written), S_OK);
    EXPECT_EQ(written, sizeof buffer);
    EXPECT_EQ(stream->Commit(0), S_OK);
}

TEST(FileStream, SeekReportsPositionsAndRefusesUnknownOrigins) {
    TempDir dir;
    Stream stream(dir.WidePath("f"), kAccessWrite);
    std::vector<uint8_t> block(144, 1);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(block.data(), 144, &written), S_OK);
    EXPECT_EQ(written, 144u);
    EXPECT_EQ(Tell(stream.stream), 144u);
    LARGE_INTEGER move;
    // Origin 3 lies just past the three that the stream interface defines. The refused seek must
    // leave the position at 144; the same move from the end then gives 144 - 44 = 100.
    move.QuadPart = -44;
    ULARGE_INTEGER position{};
    EXPECT_EQ(stream->Seek(move, 3, &position), E_FAIL);
    EXPECT_EQ(Tell(stream.stream), 144u);
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 100u);
}

TEST(FileStream, PositionQueriesFollowReadsWritesAndSeeksWithoutDisturbingThem) {
    // The position is asked for at every container, between reads and
    // between writes; the answers must match the bytes moved, and the
    // question must neither lose buffered input nor hold back output.
    TempDir dir;
    std::vector<uint8_t> bytes(10000);
    // As 7 is odd, the values repeat only after 256 bytes, so a read that is off by a few bytes
    // cannot match by chance.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    WriteWholeFile(dir.Path("f"), bytes);
    {
        Stream update(dir.WidePath("f"), kAccessUpdate);
        std::vector<uint8_t> got(3000);
        ULONG n = 0;
        ASSERT_EQ(update->Read(got.data(), 1000, &n), S_OK);
        EXPECT_EQ(Tell(update.stream), 1000u);
        ASSERT_EQ(update->Read(got.data() + 1000, 2000, &n), S_OK);
        EXPECT_EQ(Tell(update.stream), 3000u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
        // The two reads end at 3000, so the patch covers 3000 to 3002 and the next read must begin
        // at 3003. Offset 3001 held 15 before, which makes the 2 found there proof of the write.
        const uint8_t patch[3] = {1, 2, 3};
        ASSERT_EQ(update->Write(patch, 3, &n), S_OK);
        EXPECT_EQ(n, 3u);
        EXPECT_EQ(Tell(update.stream), 3003u);
        // What the query let through is in the file for another reader.
        EXPECT_EQ(ReadWholeFile(dir.Path("f"))[3001], 2);
        ASSERT_EQ(update->Read(got.data(), 2, &n), S_OK);
        EXPECT_EQ(got[0], bytes[3003]);
        EXPECT_EQ(Tell(update.stream), 3005u);
        LARGE_INTEGER back;
        // Five bytes before the end of 10000 is 9995, so the request for 100 is cut to 5.
        back.QuadPart = -5;
        ASSERT_EQ(update->Seek(back, STREAM_SEEK_END, nullptr), S_OK);
        EXPECT_EQ(Tell(update.stream), 9995u);
        ASSERT_EQ(update->Read(got.data(), 100, &n), S_OK);
        EXPECT_EQ(n, 5u);
        EXPECT_EQ(Tell(update.stream), 10000u);
    }
}

// Commit accepts only flags of 0, and only on a stream opened for writing; an updating stream is
// refused even with 0. The remaining operations answer E_NOTIMPL, and Clone must not hand out a
// pointer.
TEST(FileStream, CommitOnlyForCreatedFilesAndNoOtherOperations) {
    TempDir dir;
    WriteWholeFile(dir.Path("u"), {1});
    Stream writer(dir.WidePath("w"), kAccessWrite);
    Stream updater(dir.WidePath("u"), kAccessUpdate);
    EXPECT_EQ(writer->Commit(0), S_OK);
    EXPECT_EQ(writer->Commit(1), E_FAIL);
    EXPECT_EQ(updater->Commit(0), E_FAIL);
    STATSTG stat{};
    EXPECT_EQ(writer->Stat(&stat, STATFLAG_NONAME), E_NOTIMPL);
    ULARGE_INTEGER any{};
    EXPECT_EQ(writer->SetSize(any), E_NOTIMPL);
    EXPECT_EQ(writer->Revert(), E_NOTIMPL);
    IStream* clone = nullptr;
    EXPECT_EQ(writer->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
}

TEST(FileStream, AnswersOnlyTheStreamInterfaces) {
    TempDir dir;
    Stream stream(dir.WidePath("f"), kAccessWrite);
    void* object = nullptr;
    for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
        ASSERT_EQ(stream->QueryInterface(*iid, &object), S_OK);
        EXPECT_EQ(object, static_cast<IStream*>(stream.stream));
        // Gives back the reference the query added; otherwise the owner's Release would not be the
        // last one and the file would stay open.
        static_cast<IUnknown*>(object)->Release();
    }
    // Starts from a non-null pointer, so the check below shows that a refused query clears it.
    object = &object;
    EXPECT_EQ(stream->QueryInterface(IID_ISynchronizeEvent, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST(FileStream, UpdateReadsAndWritesInOneFileAndSharesIt) {
    TempDir dir;
    WriteWholeFile(dir.Path("f"), {1, 2, 3, 4, 5, 6});
    {
        Stream update(dir.WidePath("f"), kAccessUpdate);
        Stream reader(dir.WidePath("f"), kAccessRead);  // nothing is denied to another handle
        ASSERT_EQ(reader.opened, S_OK);
        uint8_t buffer[2];
        ULONG n = 0;
        ASSERT_EQ(update->Read(buffer, 2, &n), S_OK);
        const uint8_t patch[2] = {9, 9};
        // The read stopped after 2 bytes, so the patch replaces the 3 and 4, and the following
        // read must continue with 5 and 6.
        ASSERT_EQ(update->Write(patch, 2, &n), S_OK);  // no seek between: the stream handles it
        ASSERT_EQ(update->Read(buffer, 2, &n), S_OK);
        EXPECT_EQ(buffer[0], 5);
    }  // the last release writes out the buffer
    EXPECT_EQ(ReadWholeFile(dir.Path("f")), (std::vector<uint8_t>{1, 2, 9, 9, 5, 6}));
}

TEST(FileStream, SeeksBeyondFourGibibytes) {
    TempDir dir;
    // 5 GiB + 3 needs more than 32 bits: an offset cut to 32 would land at 1 GiB + 3 instead.
    const uint64_t beyond = (uint64_t{5} << 30) + 3;
    {
        Stream stream(dir.WidePath("big"), kAccessWrite);
        LARGE_INTEGER move;
        move.QuadPart = static_cast<LONGLONG>(beyond);
        // A file system that cannot hold such a file skips the test instead of failing it.
        if (stream->Seek(move, STREAM_SEEK_SET, nullptr) != S_OK) GTEST_SKIP() << "no sparse files here";
        ULONG n = 0;
        const uint8_t byte = 0x5A;
        if (stream->Write(&byte, 1, &n) != S_OK) GTEST_SKIP() << "no room for a sparse file";
        EXPECT_EQ(Tell(stream.stream), beyond + 1);
    }
    Stream stream(dir.WidePath("big"), kAccessRead);
    LARGE_INTEGER move;
    // The single byte written is the last of the file, so one step back from the end must report
    // exactly the offset it was written at.
    move.QuadPart = -1;
    ULARGE_INTEGER position{};
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, beyond);
    uint8_t byte = 0;
    ULONG n = 0;
    ASSERT_EQ(stream->Read(&byte, 1, &n), S_OK);
    EXPECT_EQ(byte, 0x5A);
}

TEST(FileStream, OpensUtf16Names) {
    TempDir dir;
    test::WideText name = dir.WidePath("");
    const WCHAR special[] = {0x00E4, 0x00DF, 0x6F22, 0};  // a-umlaut, sharp s, a CJK ideograph
    name += special;
    {
        Stream stream(name, kAccessWrite);
        ASSERT_EQ(stream.opened, S_OK);
    }
    // Reading never creates a file, so this succeeds only if the name reached the file system the
    // same way both times.
    Stream stream(name, kAccessRead);
    EXPECT_EQ(stream.opened, S_OK);
}

}  // namespace
}  // namespace orvek
