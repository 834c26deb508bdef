// Files by UTF-16 name: open modes, sharing, 64-bit positions, truncation and
// the path checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using orvek::platform::FileMode;
using orvek::platform::OpenSharedFile;
using orvek::platform::SeekFile;
using orvek::platform::TellFile;
using orvek::platform::TruncateFile;

// Each test gets a fresh folder of its own under the temporary folder.
class PlatformFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The thread id and the test name together name the folder, so tests running at the same
        // time in different processes do not meet in it.
        folder_ = fs::temp_directory_path() /
                  ("orvek-platform-" + std::to_string(GetCurrentThreadId()) + "-" + test->name());
        // A run that was killed may have left a folder of the same name. It is emptied first,
        // because several tests rely on a file being absent at the start.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed deletion there instead of throwing out
        // of the teardown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    orvek::platform::WideString Name(std::u16string_view file) const { return WidePath(folder_ / fs::path(file)); }

    // Creates the file or replaces all of its contents. The ASSERT leaves only this helper, so a
    // caller goes on after a failed open and shows it through its own checks.
    static void Write(const orvek::platform::WideString& name, const std::string& contents) {
        FILE* file = OpenSharedFile(name.c_str(), FileMode::WriteTruncate);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(contents.data(), 1, contents.size(), file), contents.size());
        EXPECT_EQ(std::fclose(file), 0);
    }

    // Reads from the current position until fread returns 0, which happens at the end of the file
    // and also on an error. The file stays open and remains the caller's to close.
    static std::string ReadAll(FILE* file) {
        std::string contents;
        char chunk[256];
        size_t count;
        while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) contents.append(chunk, count);
        return contents;
    }

    // The contents, or nullopt when the file cannot be opened for reading.
    static std::optional<std::string> Contents(const orvek::platform::WideString& name) {
        FILE* file = OpenSharedFile(name.c_str(), FileMode::Read);
        // Keeps a missing file apart from an empty one, which gives "" instead.
        if (file == nullptr) return std::nullopt;
        std::string contents = ReadAll(file);
        std::fclose(file);
        return contents;
    }

    fs::path folder_;
};

struct OpenCase {
    const char* name;
    FileMode mode;
    bool exists;  // beforehand, holding "abcd"
    bool opens;
    std::optional<std::string> after;  // after writing "xy" when the mode writes
};

// The written "xy" tells the modes apart: over "abcd", ReadWrite starts at position 0 without
// truncating and leaves "xycd", while WriteTruncate leaves only "xy". The missing rows expect
// nullopt, so a refused open must not have created the file.
const OpenCase kOpenCases[] = {
    {"ReadMissing", FileMode::Read, false, false, std::nullopt},
    {"ReadWriteMissing", FileMode::ReadWrite, false, false, std::nullopt},
    {"WriteTruncateMissing", FileMode::WriteTruncate, false, true, "xy"},
    {"ReadExisting", FileMode::Read, true, true, "abcd"},
    {"WriteTruncateExisting", FileMode::WriteTruncate, true, true, "xy"},
    {"ReadWriteExisting", FileMode::ReadWrite, true, true, "xycd"},
};

TEST_F(PlatformFiles, OpensInEachMode) {
    for (const OpenCase& open : kOpenCases) {
        SCOPED_TRACE(open.name);
        const auto name = Name(u"mode.bin");
        // The previous case may have left its file behind; each case sets up its own starting
        // state.
        fs::remove(folder_ / "mode.bin");
        if (open.exists) Write(name, "abcd");
        FILE* file = OpenSharedFile(name.c_str(), open.mode);
        ASSERT_EQ(file != nullptr, open.opens);
        if (file != nullptr) {
            if (open.mode != FileMode::Read) {
                EXPECT_EQ(std::fwrite("xy", 1, 2, file), 2u);
            }
            EXPECT_EQ(std::fclose(file), 0);
        }
        EXPECT_EQ(Contents(name), open.after);
    }
}

TEST_F(PlatformFiles, OpensNonAsciiNames) {
    // Covers a Latin letter, two Han characters and a character outside the basic plane, which
    // takes two UTF-16 units.
    const std::u16string file = u"M\u00FCller-\u6F22\u5B57-\U0001F600.bin";
    Write(Name(file), "data");
    EXPECT_EQ(Contents(Name(file)), "data");
    // The name on disk is the same text, not some other encoding of it.
    EXPECT_TRUE(fs::exists(folder_ / fs::path(file)));
}

TEST_F(PlatformFiles, SharesOneFileBetweenHandles) {
    const auto name = Name(u"shared.bin");
    FILE* writer = OpenSharedFile(name.c_str(), FileMode::WriteTruncate);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(std::fwrite("first", 1, 5, writer), 5u);
    // Without the flush the five bytes could still sit in the writer's stdio buffer, and the
    // reader would find an empty file.
    ASSERT_EQ(std::fflush(writer), 0);

    FILE* reader = OpenSharedFile(name.c_str(), FileMode::Read);
    FILE* updater = OpenSharedFile(name.c_str(), FileMode::ReadWrite);
    // EXPECT rather than ASSERT, so that whichever handles did open are still closed below.
    EXPECT_NE(reader, nullptr);
    EXPECT_NE(updater, nullptr);
    if (reader != nullptr) {
        EXPECT_EQ(ReadAll(reader), "first");
        std::fclose(reader);
    }
    if (updater != nullptr) std::fclose(updater);
    std::fclose(writer);
}

TEST_F(PlatformFiles, SeeksBeyondFourGibibytes) {
    // 5 * 2^30 = 5368709120, which does not fit in 32 bits.
    constexpr int64_t kFar = int64_t{5} << 30;
    const auto name = Name(u"sparse.bin");
    FILE* file = OpenSharedFile(name.c_str(), FileMode::WriteTruncate);
    ASSERT_NE(file, nullptr);
    // Only one byte is written, at the far position. The flush brings out a refusal by the file
    // system here, where it leads to a skip instead of failing the checks that follow.
    if (SeekFile(file, kFar, SEEK_SET) != 0 || std::fputc('z', file) == EOF || std::fflush(file) != 0) {
        std::fclose(file);
        TruncateFile(name.c_str(), 0);
        GTEST_SKIP() << "the file system takes no file of 5 GiB here";
    }
    // The byte written at kFar leaves the position at kFar + 1, which is also the file size, so
    // seeking to the end must give the same number.
    EXPECT_EQ(TellFile(file), kFar + 1);
    EXPECT_EQ(SeekFile(file, 0, SEEK_END), 0);
    EXPECT_EQ(TellFile(file), kFar + 1);
    EXPECT_EQ(SeekFile(file, -1, SEEK_CUR), 0);
    EXPECT_EQ(TellFile(file), kFar);
    // A position that only differs from a small one above bit 31.
    EXPECT_EQ(SeekFile(file, (int64_t{1} << 32) + 3, SEEK_SET), 0);
    // Cut to 32 bits, this position would come back as 3.
    EXPECT_EQ(TellFile(file), (int64_t{1} << 32) + 3);
    // A seek to before the start of the file must be reported as a failure.
    EXPECT_NE(SeekFile(file, -1, SEEK_SET), 0);
    std::fclose(file);

    // A second handle reads the byte back from the file itself. Had the offset been cut to 32 bits
    // when writing, 'z' would lie at 1 GiB instead.
    FILE* reader = OpenSharedFile(name.c_str(), FileMode::Read);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(SeekFile(reader, kFar, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(reader), 'z');
    std::fclose(reader);
    EXPECT_TRUE(TruncateFile(name.c_str(), 0));
}

struct TruncateCase {
    const char* name;
    uint64_t size;
    std::string after;
};

const TruncateCase kTruncateCases[] = {
    {"ToPart", 3, "abc"},
    {"ToNothing", 0, ""},
    {"ToSameSize", 6, "abcdef"},
};

TEST_F(PlatformFiles, TruncatesByName) {
    const auto name = Name(u"cut.bin");
    for (const TruncateCase& cut : kTruncateCases) {
        SCOPED_TRACE(cut.name);
        // Restores all six bytes, since the previous case may have shortened the file.
        Write(name, "abcdef");
        EXPECT_TRUE(TruncateFile(name.c_str(), cut.size));
        EXPECT_EQ(Contents(name), cut.after);
    }
    // Truncating must not create a file that was missing.
    EXPECT_FALSE(TruncateFile(Name(u"missing.bin").c_str(), 0));
    EXPECT_FALSE(fs::exists(folder_ / "missing.bin"));
}

TEST_F(PlatformFiles, TellsDirectoriesFromFiles) {
    Write(Name(u"file.bin"), "x");
    // The table below keeps only the c_str() pointers, so these strings have to outlive it.
    const std::string folder = folder_.string();
    const std::string file = (folder_ / "file.bin").string();
    const std::string missing = (folder_ / "missing").string();
    struct {
        const char* path;
        bool isDirectory;
        bool exists;
    } const cases[] = {
        {folder.c_str(), true, true},
        {file.c_str(), false, true},
        {missing.c_str(), false, false},
        {nullptr, false, false},
    };
    for (const auto& path : cases) {
        // The last case has a null path, which must count as neither a directory nor an existing
        // path; the trace needs a text in its place.
        SCOPED_TRACE(path.path ? path.path : "null");
        EXPECT_EQ(orvek::platform::IsDirectory(path.path), path.isDirectory);
        EXPECT_EQ(orvek::platform::PathExists(path.path), path.exists);
    }
}

}  // namespace
