// UTF-16 to the calling thread's ANSI code page.
#include "platform/platform.h"

namespace orvek::platform {

namespace {

// How unconvertible units show. A legacy ANSI code page substitutes them
// (with a look-alike unless best fit is off) and says so through
// usedDefaultChar; the UTF-8 code page refuses that argument and fails on
// such units when asked to.
bool ThreadCodePageIsUtf8() {
    CPINFOEXW info;
    return GetCPInfoExW(CP_THREAD_ACP, 0, &info) && info.CodePage == CP_UTF8;
}

int ToAnsi(bool utf8, const WCHAR* text, char* target, int size, bool& lossy) {
    BOOL used = FALSE;
    const int result = WideCharToMultiByte(CP_THREAD_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, text,
                                           -1, target, size, nullptr, utf8 ? nullptr : &used);
    lossy = used != FALSE;
    return result;
}

}  // namespace

bool AnsiFromWide(const WCHAR* text, std::string& ansi) {
    ansi.clear();
    if (text == nullptr) return false;
    const bool utf8 = ThreadCodePageIsUtf8();
    bool lossy = false;
    const int size = ToAnsi(utf8, text, nullptr, 0, lossy);
    if (size <= 0 || lossy) return false;
    ansi.resize(static_cast<size_t>(size));
    if (ToAnsi(utf8, text, ansi.data(), size, lossy) != size || lossy) {
        ansi.clear();
        return false;
    }
    ansi.pop_back();
    return true;
}

}  // namespace orvek::platform
