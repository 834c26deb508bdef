// LoadLibraryW, GetProcAddress and FreeLibrary over the dynamic loader.
#include <dlfcn.h>

#include <string>

#include "platform/platform.h"

HMODULE LoadLibraryW(LPCWSTR path) {
    std::string narrow;
    if (path == nullptr || !orvek::platform::AnsiFromWide(path, narrow) || narrow.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // RTLD_LOCAL keeps a provider's symbols to itself: two providers, or a
    // provider and the host, may define the same names.
    void* module = dlopen(narrow.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
    return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (module == nullptr || name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* symbol = dlsym(module, name);
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // POSIX guarantees that a dlsym result converts to a function pointer.
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return dlclose(module) == 0 ? TRUE : FALSE;
}
