// Finding and reading the settings files. Both are profile files read with
// the narrow profile functions (on POSIX the platform layer's reader, which
// keeps the Windows rules); paths are narrow strings in the ANSI code page.
#include "core/settings.h"

#include <vector>

#include "platform/platform.h"

namespace orvek {
namespace {

constexpr char kCustomFileName[] = "ycustom.ini";
constexpr char kCustomSection[] = "UserSelection";
constexpr char kCustomFolderKey[] = "SettingsFolder";

constexpr char kSettingsFileName[] = "orvek.ini";
constexpr char kSettingsSection[] = "SETTINGS";

// The keys of orvek.ini, in the order they are read, and the switch each
// sets; the default of each is the one SettingsSwitches starts with.
struct SwitchKey {
    const char* key;
    bool SettingsSwitches::*member;
};
constexpr SwitchKey kSwitchKeys[] = {
    {"CANMessagesFormat_v1", &SettingsSwitches::canMessagesFormatV1},
    {"StoreIndex", &SettingsSwitches::storeIndex},
    {"CheckObjectSize", &SettingsSwitches::checkObjectSize},
};

constexpr char kThreadsKey[] = "Threads";

// A configured folder starts with a buffer of the classic path length; the
// buffer grows while the value fills it, up to the longest path Windows has.
constexpr size_t kFirstValueBuffer = 260;
constexpr size_t kLongestValue = 32'768;

// The value of key, whole, or "" when it is missing, empty or longer than any
// path can be (a cut value would name some other folder).
std::string ProfilePath(const std::string& file, const char* section, const char* key) {
    std::vector<char> buffer(kFirstValueBuffer);
    for (;;) {
        const DWORD count = GetPrivateProfileStringA(section, key, "", buffer.data(),
                                                     static_cast<DWORD>(buffer.size()), file.c_str());
        // A value that fits leaves at least one unit besides the terminator.
        if (count + 1 < buffer.size()) return std::string(buffer.data(), count);
        if (buffer.size() >= kLongestValue) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

bool SettingsFolderFor(const std::string& executablePath, std::string& folder) {
    const size_t last = executablePath.rfind(platform::kPathSeparator);
    if (last == std::string::npos) return false;
    folder = executablePath.substr(0, last);
    // An executable directly in a root folder has no parent folder to look
    // in ("/host" has no character before its separator at all).
    if (last == 0) return true;
    const size_t previous = executablePath.rfind(platform::kPathSeparator, last - 1);
    if (previous == std::string::npos) return true;

    const std::string customFile = executablePath.substr(0, previous + 1) + kCustomFileName;
    std::string configured = ProfilePath(customFile, kCustomSection, kCustomFolderKey);
    if (!configured.empty() && platform::IsDirectory(configured.c_str())) folder = std::move(configured);
    return true;
}

std::string SettingsFilePath(const std::string& folder) {
    return folder + platform::kPathSeparator + kSettingsFileName;
}

bool FindSettingsFolder(std::string& folder) {
    std::string executable;
    return platform::ExecutablePath(executable) && SettingsFolderFor(executable, folder);
}

SettingsSwitches ReadSettingsFile(const std::string& path) {
    SettingsSwitches switches;
    if (!platform::PathExists(path.c_str()) || platform::IsDirectory(path.c_str())) return switches;
    for (const SwitchKey& row : kSwitchKeys) {
        const INT fallback = switches.*row.member ? 1 : 0;
        switches.*row.member = GetPrivateProfileIntA(kSettingsSection, row.key, fallback, path.c_str()) == 1;
    }
    switches.threads = static_cast<int>(GetPrivateProfileIntA(kSettingsSection, kThreadsKey, 0, path.c_str()));
    return switches;
}

SettingsSwitches ReadSettings() {
    try {
        std::string folder;
        if (!FindSettingsFolder(folder)) return {};
        return ReadSettingsFile(SettingsFilePath(folder));
    } catch (...) {
        // Only memory can run out here; the open goes on with the defaults.
        return {};
    }
}

}  // namespace orvek
