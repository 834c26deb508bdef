// Text in the ANSI code page, which is UTF-8 on POSIX, to and from UTF-16,
// through the same converters and flags as on Windows.
#include "platform/platform.h"

namespace orvek::platform {

bool WideFromAnsi(const char* text, WideString& wide) {
    wide.clear();
    if (text == nullptr) return false;
    // The length -1 counts the terminator, so that even an empty text has a
    // size the converters accept.
    const int size = MultiByteToWideChar(CP_THREAD_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (size <= 0) return false;
    wide.resize(static_cast<size_t>(size));
    if (MultiByteToWideChar(CP_THREAD_ACP, MB_ERR_INVALID_CHARS, text, -1, wide.data(), size) != size) {
        wide.clear();
        return false;
    }
    wide.pop_back();
    return true;
}

bool AnsiFromWide(const WCHAR* text, std::string& ansi) {
    ansi.clear();
    if (text == nullptr) return false;
    const int size =
        WideCharToMultiByte(CP_THREAD_ACP, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    ansi.resize(static_cast<size_t>(size));
    if (WideCharToMultiByte(CP_THREAD_ACP, WC_ERR_INVALID_CHARS, text, -1, ansi.data(), size, nullptr,
                            nullptr) != size) {
        ansi.clear();
        return false;
    }
    ansi.pop_back();
    return true;
}

}  // namespace orvek::platform
