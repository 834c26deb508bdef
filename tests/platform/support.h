// Helpers the platform tests share.
#ifndef ORVEK_TESTS_PLATFORM_SUPPORT_H
#define ORVEK_TESTS_PLATFORM_SUPPORT_H

#include <filesystem>
#include <string_view>

#include "platform/platform.h"

// UTF-16 literals in the platform's wide string type: char16_t literals on
// both targets, copied unit by unit into WCHAR (wchar_t on Windows).
inline orvek::platform::WideString Wide(std::u16string_view text) {
    return orvek::platform::WideString(text.begin(), text.end());
}

inline orvek::platform::WideString WidePath(const std::filesystem::path& path) { return Wide(path.u16string()); }

// Gives a file the permissions a configuration file needs to be read on
// POSIX, whatever the umask: writable by its owner only.
inline void WritableByOwnerOnly(const std::filesystem::path& path) {
    using std::filesystem::perms;
    std::filesystem::permissions(path, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

// Wine follows Windows closely but accepts a few arguments that Windows
// refuses; the cases that pin those refusals are left out there.
inline bool RunsUnderWine() {
#ifdef _WIN32
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
#else
    return false;
#endif
}

#endif
