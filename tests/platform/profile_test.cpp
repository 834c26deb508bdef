// Profile files: the settings files are read with the Windows profile
// functions, and POSIX has a reader of its own that must agree with them.
// The same table runs against both: on Windows (and wine) it pins what the
// real functions do, on POSIX that the layer does the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/hostile_files.h"
#include "platform/platform.h"
#include "platform/support.h"

namespace {

namespace fs = std::filesystem;

class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() /
                  ("orvek-profile-" + std::to_string(GetCurrentThreadId()) + "-" + test->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        path_ = (folder_ / "test.ini").string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void Write(const std::string& contents) const {
        { std::ofstream(path_, std::ios::binary | std::ios::trunc) << contents; }
        WritableByOwnerOnly(path_);
    }

    std::string String(const char* section, const char* key, const char* fallback = "(default)",
                       DWORD size = 64) const {
        std::string buffer(size + 1, '#');
        const DWORD count = GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, path_.c_str());
        EXPECT_LT(count, size == 0 ? 1 : size);
        if (size == 0) return {};
        EXPECT_EQ(buffer[count], '\0');
        return buffer.substr(0, count);
    }

    UINT Int(const char* section, const char* key, INT fallback = 77) const {
        return GetPrivateProfileIntA(section, key, fallback, path_.c_str());
    }

    fs::path folder_;
    std::string path_;
};

TEST_F(ProfileFile, IntegersReadAsTheWindowsFunctionReadsThem) {
    struct {
        const char* value;
        UINT expected;
    } const cases[] = {
        {"1", 1},
        {"0", 0},
        {"2", 2},
        {"-1", 0xFFFFFFFFu},
        {"+5", 5},
        {"12abc", 12},
        {"yes", 0},
        {"1.5", 1},
        // A lower-case prefix behind the sign picks another base, as the
        // conversion under the Windows function does.
        {"0x10", 16},
        {"0X10", 0},
        {"0b101", 5},
        {"0B101", 0},
        {"0o17", 15},
        {"-0x10", 0xFFFFFFF0u},
        {"+0x1F", 31},
        {"0x", 0},
        {"0xg", 0},
        {"0b2", 0},
        {"0xFFFFFFFF1", 0xFFFFFFF1u},
        {"00x10", 0},
        {"0x1ab", 427},
        {"0xAB", 171},
        {"007", 7},
        {"- 3", 0},
        {"\"1\"", 1},
        {"' 4'", 4},
        {"4294967297", 1},  // wraps at 32 bits
        {"=1", 0},          // the value starts behind the first '='
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Write(std::string("[SETTINGS]\nValue=") + c.value + "\n");
        EXPECT_EQ(Int("SETTINGS", "Value"), c.expected);
    }
}

TEST_F(ProfileFile, MissingOrEmptyValuesGiveTheDefault) {
    Write("[SETTINGS]\nEmpty=\nBlank=   \nOther=3\n[Else]\nValue=9\n");
    EXPECT_EQ(Int("SETTINGS", "Empty"), 77u);
    EXPECT_EQ(Int("SETTINGS", "Blank"), 77u);
    EXPECT_EQ(Int("SETTINGS", "Missing"), 77u);
    EXPECT_EQ(Int("SETTINGS", "Value"), 77u);  // only in another section
    EXPECT_EQ(Int("Nowhere", "Other"), 77u);
    EXPECT_EQ(Int("SETTINGS", "Missing", -4), static_cast<UINT>(-4));
    EXPECT_EQ(String("SETTINGS", "Missing"), "(default)");
    EXPECT_EQ(String("SETTINGS", "Missing", nullptr), "");
    EXPECT_EQ(String("SETTINGS", "Missing", "kept  "), "kept");  // trailing blanks of the default go
    EXPECT_EQ(String("SETTINGS", "Empty"), "");                  // present but empty: not the default
}

TEST_F(ProfileFile, AMissingFileOrADirectoryReadsAsMissingKeys) {
    EXPECT_EQ(Int("SETTINGS", "Value"), 77u);
    EXPECT_EQ(String("SETTINGS", "Value"), "(default)");
    fs::create_directory(path_);
    EXPECT_EQ(Int("SETTINGS", "Value"), 77u);
    EXPECT_EQ(String("SETTINGS", "Value"), "(default)");
}

TEST_F(ProfileFile, NamesCompareWithoutCaseAndAreTrimmed) {
    Write("; a comment line\r\n"
          "  [ settings ]  \r\n"
          "\r\n"
          "   storeindex   =   0   \r\n"
          "CheckObjectSize=\t1\t\r\n"
          "Folder = /some where/ \r\n");
    EXPECT_EQ(Int("SETTINGS", "StoreIndex"), 0u);
    EXPECT_EQ(Int("Settings", "CHECKOBJECTSIZE"), 1u);
    EXPECT_EQ(String("SETTINGS", "folder"), "/some where/");
}

TEST_F(ProfileFile, TheFirstKeyOfTheFirstSectionCounts) {
    Write("[A]\nKey=first\nkey=second\n[B]\nKey=b\n[a]\nKey=third\nOnlyLater=x\n");
    EXPECT_EQ(String("A", "Key"), "first");
    EXPECT_EQ(String("B", "KEY"), "b");
    EXPECT_EQ(String("A", "OnlyLater"), "(default)");
}

TEST_F(ProfileFile, ValuesKeepEverythingBehindTheFirstEquals) {
    Write("[S]\n"
          "Path=C:\\x=y\\z\n"
          "Comment=value ; not a comment\n"
          "Quoted=\"  spaced  \"\n"
          "Unbalanced=\"open\n"
          "Mixed='text\"\n");
    EXPECT_EQ(String("S", "Path"), "C:\\x=y\\z");
    EXPECT_EQ(String("S", "Comment"), "value ; not a comment");
    EXPECT_EQ(String("S", "Quoted"), "  spaced  ");
    EXPECT_EQ(String("S", "Unbalanced"), "\"open");
    EXPECT_EQ(String("S", "Mixed"), "'text\"");
}

TEST_F(ProfileFile, ALongValueIsCutToTheBuffer) {
    const std::string value(300, 'v');
    Write("[S]\nLong=" + value + "\n");
    EXPECT_EQ(String("S", "Long", "", 10), std::string(9, 'v'));
    EXPECT_EQ(String("S", "Long", "", 1), "");
    EXPECT_EQ(String("S", "Long", "", 0), "");
    EXPECT_EQ(String("S", "Long", "", 301), value);
    EXPECT_EQ(String("S", "Long", "", 300), std::string(299, 'v'));
}

TEST_F(ProfileFile, LinesLongerThanAReadChunkAreWhole) {
    const std::string value(1000, 'w');
    Write(std::string("[S]\n").append(600, ' ') + "Key=" + value + "\nNext=2\n");
    EXPECT_EQ(String("S", "Key", "", 2000), value);
    EXPECT_EQ(Int("S", "Next"), 2u);
}

#ifndef _WIN32
// On POSIX a settings file decides what another user's host does only when
// it is a plain file of the reader's own user (or root) of bounded size:
// anything else reads as missing, at once (a FIFO or /dev/zero would
// otherwise hold the read for good).
TEST_F(ProfileFile, OnlyTheUsersOwnPlainFilesOfBoundedSizeAreRead) {
    for (const auto& c : orvek::test::kPlacements) {
        SCOPED_TRACE(c.name);
        std::string reason;
        if (!orvek::test::Place(path_, c.placement, "[S]\nKey=1\n", reason)) {
            ASSERT_FALSE(reason.empty()) << "could not place the file";
            std::cout << "[  SKIPPED ] " << c.name << ": " << reason << "\n";
            continue;
        }
        EXPECT_EQ(Int("S", "Key"), c.read ? 1u : 77u);
        EXPECT_EQ(String("S", "Key"), c.read ? "1" : "(default)");
    }
}
#endif

}  // namespace
