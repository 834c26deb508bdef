// Where the host executable and the loaded modules live, so that provider
// libraries beside them can be found.
#include "platform/platform.h"

namespace orvek::platform {

namespace {

// No Windows path is longer than this many characters.
constexpr size_t kLongestPath = 32'768;

DWORD ModuleFileNameOf(HMODULE module, char* buffer, DWORD size) { return GetModuleFileNameA(module, buffer, size); }
DWORD ModuleFileNameOf(HMODULE module, WCHAR* buffer, DWORD size) { return GetModuleFileNameW(module, buffer, size); }

template <typename Text>
bool ModuleFileName(HMODULE module, Text& path) {
    // A name that does not fit is cut to the buffer size and reported with
    // that length: grow until the name is shorter than the buffer.
    Text buffer(MAX_PATH, 0);
    for (;;) {
        const DWORD length = ModuleFileNameOf(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return false;
        if (length < buffer.size()) {
            buffer.resize(length);
            path = std::move(buffer);
            return true;
        }
        if (buffer.size() >= kLongestPath) return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool ModuleOfAddress(const void* address, HMODULE& module) {
    // The module stays loaded while the address is in use; no reference of
    // our own is taken that would need giving back.
    if (address == nullptr ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module)) {
        return false;
    }
    return true;
}

}  // namespace

bool ExecutablePath(std::string& path) { return ModuleFileName(nullptr, path); }

bool ModulePathOf(const void* address, std::string& path) {
    HMODULE module = nullptr;
    return ModuleOfAddress(address, module) && ModuleFileName(module, path);
}

bool ExecutablePathWide(WideString& path) { return ModuleFileName(nullptr, path); }

bool ModulePathOfWide(const void* address, WideString& path) {
    HMODULE module = nullptr;
    return ModuleOfAddress(address, module) && ModuleFileName(module, path);
}

}  // namespace orvek::platform
