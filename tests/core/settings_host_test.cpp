// The settings files as a host meets them: the small host settings_probe is
// copied into folder trees with settings files around it and run there; its
// report tells what the three switches did to the files it wrote and read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "fakes/temp_files.h"
#include "platform/hostile_files.h"
#include "platform/platform.h"
#include "platform/support.h"

namespace {

namespace fs = std::filesystem;
using orvek::test::TempDir;

#ifdef _WIN32
constexpr char kProbeName[] = "settings_probe.exe";
constexpr char kHostName[] = "host.exe";
#else
constexpr char kProbeName[] = "settings_probe";
constexpr char kHostName[] = "host";
#endif

struct Switches {
    bool canMessagesFormatV1;
    bool storeIndex;
    bool checkObjectSize;
    bool operator==(const Switches&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Switches& s) {
    return out << "{CANMessagesFormat_v1 " << s.canMessagesFormatV1 << ", StoreIndex " << s.storeIndex
               << ", CheckObjectSize " << s.checkObjectSize << "}";
}

constexpr Switches kDefaults{false, true, true};
constexpr Switches kAllTurned{true, false, false};
// The settings file the expected place holds, and one that other candidate
// places hold so that reading the wrong one shows.
const std::string kAllTurnedIni = "[SETTINGS]\nCANMessagesFormat_v1=1\nStoreIndex=0\nCheckObjectSize=0\n";
const std::string kDecoyIni = "[SETTINGS]\nCANMessagesFormat_v1=1\n";

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
    WritableByOwnerOnly(path);
}

std::string CustomIni(const fs::path& folder) {
    return std::string("[UserSelection]\nSettingsFolder=").append(folder.string()).append("\n");
}

fs::path TestProgramFolder() {
    std::string path;
    EXPECT_TRUE(orvek::platform::ExecutablePath(path));
    return fs::path(path).parent_path();
}

// The program (and on Windows the library beside it) copied into folder as
// the host executable.
fs::path PlaceHost(const fs::path& folder) {
    const fs::path programs = TestProgramFolder();
    fs::create_directories(folder);
    fs::copy_file(programs / kProbeName, folder / kHostName, fs::copy_options::overwrite_existing);
#ifdef _WIN32
    fs::copy_file(programs / "orvek.dll", folder / "orvek.dll", fs::copy_options::overwrite_existing);
#endif
    return folder / kHostName;
}

std::string Quoted(const std::string& text) {
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

using Report = std::map<std::string, std::string>;

// Runs a command line that runs the host, which writes report; the report's
// lines as a map, empty when the command failed.
Report RunCommand(const std::string& command, const fs::path& report) {
    fs::remove(report);
    Report values;
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    if (status != 0) return values;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// Runs the host with its log file and report in work.
Report RunHost(const fs::path& host, const fs::path& work, const fs::path& removeAfterWriting = {}) {
    const fs::path report = work / "report.txt";
    std::string command = Quoted(host.string());
    for (const fs::path& argument : {work / "probe.log", report, removeAfterWriting}) {
        if (argument.empty()) continue;
        command += ' ';
        command += Quoted(argument.string());
    }
#ifdef _WIN32
    // cmd takes the first and the last quote of the line away.
    command = Quoted(command);
#endif
    return RunCommand(command, report);
}

// The switches the host's report shows, each checked against its second sign.
Switches SwitchesOf(const Report& report) {
    if (report.empty()) {
        ADD_FAILURE() << "the host gave no report";
        return {};
    }
    auto value = [&](const char* name) {
        auto found = report.find(name);
        EXPECT_NE(found, report.end()) << name;
        return found == report.end() ? -1L : std::stol(found->second);
    };
    Switches seen{value("firstType") == 1, value("indexRegionSize") != 0, value("wrongSizeWritten") == 0};
    EXPECT_EQ(value("readBytes"), seen.canMessagesFormatV1 ? 48 : 72);
    if (!seen.canMessagesFormatV1) {
        EXPECT_EQ(value("firstType"), 86);
    }
    EXPECT_EQ(value("indexObjects") != 0, seen.storeIndex);
    EXPECT_EQ(value("rightSizeWritten"), 1);
    return seen;
}

// The host is A/B/host of a fresh tree; S is a folder beside A.
class SettingsHost : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = PlaceHost(temp_.Path("A/B"));
        fs::create_directories(temp_.Path("S"));
        fs::create_directories(temp_.Path("work"));
    }
    Switches Run() { return SwitchesOf(RunHost(host_, temp_.Path("work"))); }

    TempDir temp_;
    fs::path host_;
};

TEST_F(SettingsHost, WithoutSettingsFilesTheDefaultsHold) { EXPECT_EQ(Run(), kDefaults); }

TEST_F(SettingsHost, TheSettingsFileIsLookedForWhereYcustomSays) {
    struct {
        const char* name;
        std::map<std::string, std::string> files;  // relative path -> contents
    } const cases[] = {
        {"ycustom.ini names an existing folder",
         {{"A/ycustom.ini", CustomIni(temp_.Path("S"))}, {"S/orvek.ini", kAllTurnedIni}, {"A/B/orvek.ini", kDecoyIni}}},
        {"ycustom.ini names a folder that does not exist",
         {{"A/ycustom.ini", CustomIni(temp_.Path("missing"))}, {"A/B/orvek.ini", kAllTurnedIni}}},
        {"no ycustom.ini above; the one beside the host is not read",
         {{"A/B/ycustom.ini", CustomIni(temp_.Path("S"))}, {"S/orvek.ini", kDecoyIni}, {"A/B/orvek.ini", kAllTurnedIni}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [file, contents] : c.files) WriteText(temp_.Path(file), contents);
        EXPECT_EQ(Run(), kAllTurned);
        for (const auto& [file, contents] : c.files) fs::remove(temp_.Path(file));
    }
}

TEST_F(SettingsHost, OnlyTheValueOneTurnsASwitchOn) {
    struct {
        const char* value;
        Switches expected;
    } const cases[] = {
        {"1", {true, true, true}},
        {"0", {false, false, false}},
        {"2", {false, false, false}},
        {"-1", {false, false, false}},
        {"yes", {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string v = c.value;
        WriteText(temp_.Path("A/B/orvek.ini"),
                  "[SETTINGS]\nCANMessagesFormat_v1=" + v + "\nStoreIndex=" + v + "\nCheckObjectSize=" + v + "\n");
        EXPECT_EQ(Run(), c.expected);
    }
}

TEST_F(SettingsHost, ADirectoryNamedOrvekIniIsIgnored) {
    fs::create_directories(temp_.Path("A/B/orvek.ini"));
    EXPECT_EQ(Run(), kDefaults);
}

#ifndef _WIN32
// A host in a shared folder (the host /tmp/dir/host looks for
// /tmp/ycustom.ini) must not take the settings another user placed there,
// nor hang or run out of memory on what is no plain file: each of the two
// settings files counts only as a plain file of the host's own user (or
// root) of bounded size. The folder a ycustom.ini names needs no check of
// its own: whatever another user could put there is that user's file.
TEST_F(SettingsHost, OnlyTheUsersOwnPlainSettingsFilesCount) {
    WriteText(temp_.Path("S/orvek.ini"), kAllTurnedIni);
    const std::pair<const char*, std::string> files[] = {
        {"A/B/orvek.ini", kAllTurnedIni},
        {"A/ycustom.ini", CustomIni(temp_.Path("S"))},
    };
    for (const auto& [file, contents] : files) {
        for (const auto& c : orvek::test::kPlacements) {
            SCOPED_TRACE(std::string(file) + " as " + c.name);
            std::string reason;
            if (!orvek::test::Place(temp_.Path(file), c.placement, contents, reason)) {
                ASSERT_FALSE(reason.empty()) << "could not place the file";
                std::cout << "[  SKIPPED ] " << file << " as " << c.name << ": " << reason << "\n";
                continue;
            }
            EXPECT_EQ(Run(), c.read ? kAllTurned : kDefaults);
            fs::remove(temp_.Path(file));
        }
    }
}
#endif

// The host writes its file, the settings file goes, then it reads: the read
// open sees the defaults again, while the written file kept what its open read.
TEST_F(SettingsHost, EveryOpenReadsTheSettingsAnew) {
    WriteText(temp_.Path("A/B/orvek.ini"), kAllTurnedIni);
    const Switches seen = SwitchesOf(RunHost(host_, temp_.Path("work"), temp_.Path("A/B/orvek.ini")));
    EXPECT_EQ(seen, (Switches{false, false, false}));
}

#ifndef _WIN32
// Beyond the classic 260 characters, for the host's own path and for the
// folder its ycustom.ini names (Windows' narrow functions refuse such paths).
TEST_F(SettingsHost, LongPathsAreFollowedWhole) {
    const std::string longName(100, 'n');
    const fs::path parent = temp_.Path("long") / longName / longName / longName;
    const fs::path settings = temp_.Path("settings") / longName / longName / longName;
    const fs::path host = PlaceHost(parent / "B");
    ASSERT_GT(host.string().size(), 261u);
    ASSERT_GT(settings.string().size(), 260u);
    WriteText(parent / "ycustom.ini", CustomIni(settings));
    WriteText(settings / "orvek.ini", kAllTurnedIni);
    WriteText(parent / "B" / "orvek.ini", kDecoyIni);
    EXPECT_EQ(SwitchesOf(RunHost(host, temp_.Path("work"))), kAllTurned);
}
#endif

// A host directly in a root folder: there is no parent folder to look in,
// and the settings file is the one in the root.
#ifdef _WIN32
// The test programs run in a wine prefix of their own, whose C: drive is
// theirs to write to; a real Windows machine's is not.
TEST_F(SettingsHost, AHostInADriveRootReadsTheRootsSettingsFile) {
    if (!RunsUnderWine()) GTEST_SKIP() << "writes to the root of drive C:";
    const fs::path root = "C:\\";
    const fs::path host = root / "orvek-settings-host.exe";
    fs::copy_file(TestProgramFolder() / kProbeName, host, fs::copy_options::overwrite_existing);
    fs::copy_file(TestProgramFolder() / "orvek.dll", root / "orvek.dll", fs::copy_options::overwrite_existing);
    WriteText(root / "orvek.ini", kAllTurnedIni);
    // Not to be read: the root has no parent.
    WriteText(root / "ycustom.ini", CustomIni(temp_.Path("S")));
    WriteText(temp_.Path("S/orvek.ini"), kDecoyIni);
    const Switches seen = SwitchesOf(RunHost(host, temp_.Path("work")));
    for (const char* name : {"orvek-settings-host.exe", "orvek.dll", "orvek.ini", "ycustom.ini"}) fs::remove(root / name);
    EXPECT_EQ(seen, kAllTurned);
}
#else
// The root is that of a private view of the file system: a user and mount
// namespace in which a fresh tmpfs holds the host and its settings file, with
// the system's and the test programs' folders mounted in so that the host
// runs, and chroot makes it the root. Nothing of it is seen outside, and the
// folder it is mounted on stays empty there.
TEST_F(SettingsHost, AHostInTheRootFolderReadsTheRootsSettingsFile) {
    if (std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and mount namespaces on this machine";
    // What the root holds: the host, its settings file, and a ycustom.ini
    // that must not be read, since the root has no parent.
    const fs::path stage = temp_.Path("stage");
    PlaceHost(stage);
    WriteText(stage / "orvek.ini", kAllTurnedIni);
    WriteText(stage / "ycustom.ini", CustomIni("/S"));
    WriteText(stage / "S" / "orvek.ini", kDecoyIni);
    const fs::path mountPoint = temp_.Path("root");
    fs::create_directories(mountPoint);
    std::ostringstream script;
    script << "set -e\n"
           << "root='" << mountPoint.string() << "'\n"
           << "mount -t tmpfs orvek-settings-root \"$root\"\n"
           << "cp -R '" << stage.string() << "/.' \"$root\"\n"
           << "for folder in /usr /lib /lib32 /lib64 /bin /proc '" << TestProgramFolder().string() << "'; do\n"
           << "    if [ -e \"$folder\" ]; then mkdir -p \"$root$folder\"; mount --rbind \"$folder\" \"$root$folder\"; fi\n"
           << "done\n"
           << "mkdir \"$root/orvek-work\"\n"
           << "mount --bind '" << temp_.Path("work").string() << "' \"$root/orvek-work\"\n"
           // LeakSanitizer cannot stop the threads of a process in there.
           << "ASAN_OPTIONS=detect_leaks=0 chroot \"$root\" /" << kHostName
           << " /orvek-work/probe.log /orvek-work/report.txt\n";
    WriteText(temp_.Path("root.sh"), script.str());
    const std::string command =
        std::string("unshare --user --map-root-user --mount sh ").append(Quoted(temp_.Path("root.sh").string()));
    EXPECT_EQ(SwitchesOf(RunCommand(command, temp_.Path("work/report.txt"))), kAllTurned);
    // The kernel lets go of the namespace's mounts a little after its last
    // process has ended; until then the folder is busy. Empty it was always.
    EXPECT_TRUE(fs::is_empty(mountPoint));
    std::error_code busy;
    for (int attempt = 0; attempt < 200 && !fs::remove(mountPoint, busy); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(mountPoint)) << busy.message();
}
#endif

}  // namespace
