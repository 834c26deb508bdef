// Where the host executable and the loaded modules live, so that provider
// libraries beside them can be found.
#include "platform/platform.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace orvek::platform {

bool ExecutablePath(std::string& path) {
    // readlink neither terminates nor tells the full length, so a result
    // that fills the buffer may be cut: grow until it does not.
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0) return false;
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            path = std::move(buffer);
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// The loaded object that contains address: its load base and the name the
// loader keeps for it ("" for the main program).
bool LoadedObjectOf(const void* address, const void*& base, const char*& name) {
    Dl_info info{};
    link_map* map = nullptr;
    if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return false;
    }
    base = info.dli_fbase;
    name = map->l_name != nullptr ? map->l_name : "";
    return true;
}

// The full path of this library, fixed while it is being loaded. A library
// loaded by a relative name keeps that name in the loader, and once the host
// changes its working folder the name means a file in another folder: the
// folder from which a provider library would then be loaded. Empty when the
// library is linked into the program (whose path the kernel always knows)
// (base is null then), or when its path could not be had.
struct ThisLibrary {
    const void* base = nullptr;
    std::string path;
};

ThisLibrary& ThisLibraryRecord() {
    static ThisLibrary library;
    return library;
}

void RememberThisLibrary() noexcept {
    const void* base = nullptr;
    const char* name = nullptr;
    if (!LoadedObjectOf(reinterpret_cast<const void*>(&RememberThisLibrary), base, name) || name[0] == '\0') return;
    ThisLibrary& library = ThisLibraryRecord();
    library.base = base;
    char* full = realpath(name, nullptr);
    if (full == nullptr) return;
    try {
        library.path = full;
    } catch (...) {
        // No memory while loading: the library does not know its folder.
    }
    free(full);
}

// Runs when the loader maps the library, before any code of the host can
// call into it, and so before the host can change its working folder.
__attribute__((constructor)) void RememberThisLibraryAtLoad() { RememberThisLibrary(); }

}  // namespace

bool ModulePathOf(const void* address, std::string& path) {
    const void* base = nullptr;
    const char* name = nullptr;
    if (!LoadedObjectOf(address, base, name)) return false;
    // The loader keeps no name for the main program (dladdr would give
    // argv[0], which may be relative or made up): ask the kernel instead.
    if (name[0] == '\0') return ExecutablePath(path);
    const ThisLibrary& library = ThisLibraryRecord();
    if (library.base != nullptr && base == library.base) {
        // Never resolved later: by then the name may mean another file.
        if (library.path.empty()) return false;
        path = library.path;
        return true;
    }
    if (name[0] == '/') {
        path = name;
        return true;
    }
    // Another library loaded by a relative name: full as of now.
    char* full = realpath(name, nullptr);
    if (full == nullptr) return false;
    path = full;
    free(full);
    return true;
}

// Paths are UTF-8 here, so the wide forms lose nothing.
bool ExecutablePathWide(WideString& path) {
    std::string narrow;
    return ExecutablePath(narrow) && WideFromAnsi(narrow.c_str(), path);
}

bool ModulePathOfWide(const void* address, WideString& path) {
    std::string narrow;
    return ModulePathOf(address, narrow) && WideFromAnsi(narrow.c_str(), path);
}

}  // namespace orvek::platform
