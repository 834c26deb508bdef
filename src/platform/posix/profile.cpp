// Profile files read with the Windows rules, for the settings files (see
// kernel.h for the contract).
#include "platform/posix/kernel.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/config_file.h"

namespace {

// What Windows trims around names and values.
constexpr std::string_view kBlanks = " \t\r\n\v\f";

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A value written as 'text' or "text" stands for text.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// The value of key in the first section named section, or nullopt when the
// file, that section or the key in it is missing. Only a file that is safe
// to follow is read (config_file.h); any other reads as missing.
std::optional<std::string> FindValue(const char* fileName, std::string_view section, std::string_view key) {
    std::string contents;
    if (!orvek::platform::ReadConfigFile(fileName, contents)) return std::nullopt;
    std::string_view rest = contents;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);  // a UTF-8 byte order mark
    bool inSection = false;
    while (!rest.empty()) {
        std::string_view text = Trim(orvek::platform::TakeLine(rest));
        if (text.empty() || text.front() == ';') continue;
        if (text.front() == '[') {
            // Only the first section of the name counts: a later one with
            // the same name is not searched.
            if (inSection) break;
            text.remove_prefix(1);
            inSection = SameName(Trim(text.substr(0, text.find(']'))), section);
            continue;
        }
        const size_t equals = text.find('=');
        if (!inSection || equals == std::string_view::npos || !SameName(Trim(text.substr(0, equals)), key))
            continue;
        return std::string(Unquote(Trim(text.substr(equals + 1))));
    }
    return std::nullopt;
}

// The value of a digit in bases up to 16; 16 for anything else.
UINT DigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<UINT>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<UINT>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<UINT>(c - 'A' + 10);
    return 16;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName) {
    if (returned == nullptr || size == 0) return 0;
    std::optional<std::string> value;
    if (appName != nullptr && keyName != nullptr && fileName != nullptr) value = FindValue(fileName, appName, keyName);
    std::string_view text;
    if (value.has_value()) {
        text = *value;
    } else if (defaultValue != nullptr) {
        text = defaultValue;
        text = text.substr(0, text.find_last_not_of(' ') + 1);
    }
    const size_t count = std::min<size_t>(text.size(), size - 1);
    text.copy(returned, count);
    returned[count] = '\0';
    return static_cast<DWORD>(count);
}

UINT GetPrivateProfileIntA(LPCSTR appName, LPCSTR keyName, INT defaultValue, LPCSTR fileName) {
    // Windows reads the value into a buffer this short before converting
    // it; longer digit strings are cut there.
    char buffer[30];
    if (GetPrivateProfileStringA(appName, keyName, "", buffer, sizeof buffer, fileName) == 0)
        return static_cast<UINT>(defaultValue);
    // Blanks (a quoted value may keep some), a sign, then digits up to the
    // first other character; the arithmetic wraps at 32 bits. Decimal, but
    // Windows' conversion takes a lower-case "0x", "0o" or "0b" behind the
    // sign as a hexadecimal, octal or binary prefix.
    const char* p = buffer;
    while (*p != '\0' && static_cast<unsigned char>(*p) <= ' ') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    UINT base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'o' || p[1] == 'b')) {
        base = p[1] == 'x' ? 16u : p[1] == 'o' ? 8u : 2u;
        p += 2;
    }
    UINT value = 0;
    for (UINT digit; (digit = DigitValue(*p)) < base; ++p) value = value * base + digit;
    return negative ? 0u - value : value;
}
