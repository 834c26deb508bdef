// Reading the registry file of the POSIX class registry.
#include "platform/posix/com_registry.h"

#include <cstdlib>
#include <functional>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/config_file.h"

namespace orvek::platform::com_registry {
namespace {

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Calls visit(key, value) for every entry of the section until it returns
// true; false when the file cannot be read or no entry was taken.
bool VisitSection(std::string_view section, const std::function<bool(std::string_view, std::string_view)>& visit) {
    std::string path, contents;
    if (!RegistryFilePath(path) || !ReadConfigFile(path.c_str(), contents)) return false;
    bool inSection = false;
    std::string_view rest = contents;
    while (!rest.empty()) {
        const std::string_view text = Trim(TakeLine(rest));
        if (text.empty() || text.front() == ';' || text.front() == '#') continue;
        if (text.front() == '[') {
            const size_t close = text.find(']');
            inSection = close != std::string_view::npos && SameIgnoringCase(Trim(text.substr(1, close - 1)), section);
            continue;
        }
        const size_t equals = text.find('=');
        if (!inSection || equals == std::string_view::npos) continue;
        if (visit(Trim(text.substr(0, equals)), Trim(text.substr(equals + 1)))) return true;
    }
    return false;
}

}  // namespace

// secure_getenv: a process that runs with more rights than its caller
// (setuid, setgid, file capabilities) must not load the code that the
// caller's environment names; it sees no registry file at all.
bool RegistryFilePath(std::string& path) {
    if (const char* named = secure_getenv("ORVEK_COM_REGISTRY"); named != nullptr && named[0] != 0) {
        path = named;
        return true;
    }
    if (const char* config = secure_getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] != 0) {
        path = std::string(config) + "/orvek/registry.ini";
        return true;
    }
    if (const char* home = secure_getenv("HOME"); home != nullptr && home[0] != 0) {
        path = std::string(home) + "/.config/orvek/registry.ini";
        return true;
    }
    return false;
}

bool ClassOfProgId(const std::string& progId, std::string& clsidText) {
    return VisitSection("ProgID", [&](std::string_view key, std::string_view value) {
        if (!SameIgnoringCase(key, progId)) return false;
        clsidText = value;
        return true;
    });
}

bool ServerOfClass(REFCLSID clsid, std::string& path) {
    return VisitSection("CLSID", [&](std::string_view key, std::string_view value) {
        WideString wide;
        CLSID listed;
        if (!WideFromAnsi(std::string(key).c_str(), wide) || FAILED(CLSIDFromString(wide.c_str(), &listed)) ||
            !IsEqualGUID(listed, clsid) || value.empty() || value.front() != '/')
            return false;
        path = value;
        return true;
    });
}

}  // namespace orvek::platform::com_registry
