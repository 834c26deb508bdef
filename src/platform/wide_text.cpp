// ANSI text to UTF-16 through the converter both targets share by name: the
// system's on Windows, the library's own (UTF-8) on POSIX.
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

}  // namespace orvek::platform
