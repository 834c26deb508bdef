// The settings files: three switches of the library that a user changes
// without changing the host. orvek.ini lies in a settings folder, which is
// the host executable's own folder unless a ycustom.ini in the folder above
// names another one. Every open reads them anew, so a change counts from the
// next file opened.
#ifndef ORVEK_CORE_SETTINGS_H
#define ORVEK_CORE_SETTINGS_H

#include <string>

namespace orvek {

// The switches with their defaults, which hold when no settings file is
// found or a key is missing.
struct SettingsSwitches {
    bool canMessagesFormatV1 = false;  // report type 86 as type 1, read type 1 as 48 bytes
    bool storeIndex = true;            // store the time index and metadata directory at close
    bool checkObjectSize = true;       // a write fails when the serialized size differs from objectSize
    // Threads: worker threads for a file's containers as the file asks, 0
    // for none (core/worker_count.h applies the environment and the cap).
    int threads = 0;

    bool operator==(const SettingsSwitches&) const = default;
};

// The settings folder for a host executable at executablePath: the folder a
// ycustom.ini in the parent of the executable's folder names, when that is
// an existing directory; else the executable's folder. Both without a
// trailing separator (unless the configured value has one); for an
// executable directly in a root folder, the root without its separator (""
// for "/host", "C:" for "C:\host.exe"). False when the path holds no
// separator at all. Paths of any length are taken whole.
bool SettingsFolderFor(const std::string& executablePath, std::string& folder);

// The path of orvek.ini in a settings folder.
std::string SettingsFilePath(const std::string& folder);

// The settings folder of this process's executable; false when it has none.
bool FindSettingsFolder(std::string& folder);

// The switches as the settings file at path sets them: each is on only for
// the value 1 (2, -1, "yes" and every other value turn it off); a missing key
// keeps the default. A path that does not exist or is a directory keeps all
// the defaults. Threads is taken as the number the profile function reads.
SettingsSwitches ReadSettingsFile(const std::string& path);

// The switches for a file opened now: the defaults, then the settings file of
// the settings folder. Nothing here can fail an open.
SettingsSwitches ReadSettings();

}  // namespace orvek

#endif
