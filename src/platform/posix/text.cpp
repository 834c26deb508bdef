// UTF-16 to the ANSI code page, which is UTF-8 on POSIX, through the same
// converter and flags as on Windows.
#include "platform/platform.h"

namespace orvek::platform {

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
