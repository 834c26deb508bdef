// Finding the settings folder and reading orvek.ini, on folder trees in a
// temporary folder. The executable paths here are only paths: the folder
// logic needs no program in them (settings_host_test.cpp runs real ones).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/settings.h"
#include "fakes/temp_files.h"
#include "platform/platform.h"

namespace orvek {

// GoogleTest's printer finds this by the type's namespace.
void PrintTo(const SettingsSwitches& s, std::ostream* out) {
    *out << "{CANMessagesFormat_v1 " << s.canMessagesFormatV1 << ", StoreIndex " << s.storeIndex
         << ", CheckObjectSize " << s.checkObjectSize << "}";
}

}  // namespace orvek

namespace {

namespace fs = std::filesystem;
using orvek::SettingsFilePath;
using orvek::SettingsFolderFor;
using orvek::SettingsSwitches;
using orvek::test::TempDir;

constexpr char kSeparator = orvek::platform::kPathSeparator;

// The stream is a temporary that is closed at the end of its statement, so the text is complete on
// disk before the code under test opens the file. Truncating drops what an earlier case left at
// the same path.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The folder goes in exactly as given: an empty string gives a SettingsFolder line with nothing
// after the equals sign, which is the "an empty value" case below.
std::string CustomIni(const std::string& folder) { return "[UserSelection]\nSettingsFolder=" + folder + "\n"; }

// The host executable is A/B/host.exe of a fresh tree; S is a folder beside A.
class SettingsFolder : public ::testing::Test {
protected:
    // The results are compared as strings, so the slashes of the relative path must become the
    // platform's separator: on Windows "A/B" has to read "A\B" to match.
    std::string Path(const std::string& relative) const { return temp_.Path(relative).make_preferred().string(); }
    std::string Executable() const { return Path("A/B/host.exe"); }
    // The folder starts as "(none)", which no case expects, so a call that reports success without
    // setting it still fails the comparison.
    std::string FolderFor(const std::string& executable) const {
        std::string folder = "(none)";
        EXPECT_TRUE(SettingsFolderFor(executable, folder)) << executable;
        return folder;
    }

    TempDir temp_;
};

TEST_F(SettingsFolder, YcustomInTheParentOfTheExecutablesFolderMayNameIt) {
    fs::create_directories(temp_.Path("A/B"));
    fs::create_directories(temp_.Path("S"));
    // This path exists but is a plain file, which tells a check for a folder from a check for mere
    // existence.
    WriteText(temp_.Path("notAFolder"), "x");
    // For the executable A/B/host.exe the own folder is A/B and its parent is A, so only
    // A/ycustom.ini can redirect the search. Where it names no existing folder, the result falls
    // back to A/B.
    struct {
        const char* name;
        std::string customFile;  // relative to the tree, "" for none
        std::string contents;
        std::string expected;
    } const cases[] = {
        {"an existing folder", "A/ycustom.ini", CustomIni(Path("S")), Path("S")},
        {"a folder that does not exist", "A/ycustom.ini", CustomIni(Path("missing")), Path("A/B")},
        {"a file, not a folder", "A/ycustom.ini", CustomIni(Path("notAFolder")), Path("A/B")},
        {"kept as written, separator too", "A/ycustom.ini", CustomIni(Path("S") + kSeparator),
         Path("S") + kSeparator},
        {"section and key without regard to case", "A/ycustom.ini",
         std::string("[userselection]\nsettingsfolder = ").append(Path("S")).append("\n"), Path("S")},
        {"an empty value", "A/ycustom.ini", CustomIni(""), Path("A/B")},
        {"another section", "A/ycustom.ini", std::string("[Other]\nSettingsFolder=").append(Path("S")).append("\n"),
         Path("A/B")},
        {"no ycustom.ini", "", "", Path("A/B")},
        {"a ycustom.ini in the executable's own folder", "A/B/ycustom.ini", CustomIni(Path("S")), Path("A/B")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.customFile.empty()) WriteText(temp_.Path(c.customFile), c.contents);
        EXPECT_EQ(FolderFor(Executable()), c.expected);
        // The cases share one tree. Were A/ycustom.ini left behind, "no ycustom.ini" and the case
        // after it would be decided by an earlier case's file.
        if (!c.customFile.empty()) fs::remove(temp_.Path(c.customFile));
    }
}

// "/host" has no character before its separator: the search for a parent
// folder must not start in front of the path.
TEST(SettingsFolderFor, AnExecutableInARootFolderUsesTheRoot) {
    const std::string sep(1, kSeparator);
    // The folder comes back without its last separator and SettingsFilePath puts one in again, so
    // the root "/" is the empty string here: "/host" gives "" and then "/orvek.ini". An empty
    // folder is therefore a valid answer, and only the return value tells it from a failure.
    struct {
        std::string executable;
        std::string folder;
        std::string settingsFile;
    } const cases[] = {
        {sep + "host", "", sep + "orvek.ini"},
        {"C:" + sep + "host.exe", "C:", "C:" + sep + "orvek.ini"},
        {sep + "A" + sep + "host", sep + "A", sep + "A" + sep + "orvek.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        std::string folder = "(none)";
        ASSERT_TRUE(SettingsFolderFor(c.executable, folder));
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(SettingsFilePath(folder), c.settingsFile);
    }
    // A path without a separator has no folder to take. The call then returns false and leaves the
    // caller's string as it was.
    std::string folder = "(unchanged)";
    EXPECT_FALSE(SettingsFolderFor("host.exe", folder));
    EXPECT_FALSE(SettingsFolderFor("", folder));
    EXPECT_EQ(folder, "(unchanged)");
}

// A configured folder longer than the first buffer is read whole: cut at
// 259 characters, this one would name the existing folder S.
TEST_F(SettingsFolder, ALongConfiguredFolderIsNotCut) {
    fs::create_directories(temp_.Path("A/B"));
    fs::create_directories(temp_.Path("S"));
    std::string longValue = Path("S");
    // Separators fill the value up to exactly 259 characters: a path of 40 gets 219 of them, and
    // "missing" brings the whole to 266. Repeated separators count as one, so the first 259
    // characters still name S. The temporary path must not be longer than 259 itself, since the
    // unsigned subtraction would wrap around.
    longValue.append(259 - longValue.size(), kSeparator);
    longValue += "missing";
    WriteText(temp_.Path("A/ycustom.ini"), CustomIni(longValue));
    // Read whole, the value names a folder that does not exist and the executable's own folder is
    // used. A value cut short would come back as S with its row of separators.
    EXPECT_EQ(FolderFor(Executable()), Path("A/B"));
}

class SettingsFile : public ::testing::Test {
protected:
    std::string Path() const { return temp_.Path("orvek.ini").string(); }
    TempDir temp_;
};

TEST_F(SettingsFile, OnlyTheValueOneTurnsASwitchOn) {
    const SettingsSwitches defaults;
    // The expected switches stand in the order CANMessagesFormat_v1, StoreIndex, CheckObjectSize,
    // with defaults of false, true, true. A value such as 2 or "yes" turns a switch off and does
    // not restore its default: StoreIndex=2 gives false although the default is true. For
    // CANMessagesFormat_v1 off and default are the same, so only the other two switches can show
    // the difference.
    struct {
        const char* contents;
        SettingsSwitches expected;
    } const cases[] = {
        {"", defaults},
        {"[SETTINGS]\n", defaults},
        {"[SETTINGS]\nStoreIndex=0\n", {false, false, true}},
        {"[SETTINGS]\nStoreIndex=1\n", defaults},
        {"[SETTINGS]\nStoreIndex=2\n", {false, false, true}},
        {"[SETTINGS]\nStoreIndex=-1\n", {false, false, true}},
        {"[SETTINGS]\nStoreIndex=yes\n", {false, false, true}},
        {"[SETTINGS]\nStoreIndex=\n", defaults},  // empty: the default
        {"[SETTINGS]\nCANMessagesFormat_v1=1\n", {true, true, true}},
        {"[SETTINGS]\nCANMessagesFormat_v1=1abc\n", {true, true, true}},  // reads as 1
        {"[SETTINGS]\nCANMessagesFormat_v1=0\n", defaults},
        {"[SETTINGS]\nCANMessagesFormat_v1=2\n", defaults},
        {"[SETTINGS]\nCANMessagesFormat_v1=-1\n", defaults},
        {"[SETTINGS]\nCANMessagesFormat_v1=yes\n", defaults},
        {"[SETTINGS]\nCheckObjectSize=0\n", {false, true, false}},
        {"[SETTINGS]\nCheckObjectSize=true\n", {false, true, false}},
        {"[settings]\ncanmessagesformat_v1=1\nstoreindex=0\ncheckobjectsize=0\n", {true, false, false}},
        {"[Other]\nCANMessagesFormat_v1=1\nStoreIndex=0\nCheckObjectSize=0\n", defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        // Each case overwrites the same file, so no key of the case before is left to be read.
        WriteText(Path(), c.contents);
        EXPECT_EQ(orvek::ReadSettingsFile(Path()), c.expected);
    }
}

TEST_F(SettingsFile, AMissingFileOrADirectoryKeepsTheDefaults) {
    const SettingsSwitches defaults;
    // Nothing has been written yet, so this first call meets a missing file. The directory is made
    // only afterwards, at the same path.
    EXPECT_EQ(orvek::ReadSettingsFile(Path()), defaults);
    fs::create_directory(Path());
    EXPECT_EQ(orvek::ReadSettingsFile(Path()), defaults);
}

// The tests above compare with a default-constructed value and would follow any change of it. Here
// the three defaults themselves are pinned.
TEST(SettingsSwitches, DefaultsKeepTheIndexAndTheSizeCheckOn) {
    const SettingsSwitches defaults;
    EXPECT_FALSE(defaults.canMessagesFormatV1);
    EXPECT_TRUE(defaults.storeIndex);
    EXPECT_TRUE(defaults.checkObjectSize);
}

}  // namespace
