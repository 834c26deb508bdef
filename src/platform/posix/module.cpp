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

bool ModulePathOf(const void* address, std::string& path) {
    Dl_info info{};
    link_map* map = nullptr;
    if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return false;
    }
    // The loader keeps no name for the main program (dladdr would give
    // argv[0], which may be relative or made up): ask the kernel instead.
    if (map->l_name == nullptr || map->l_name[0] == '\0') return ExecutablePath(path);
    // A library keeps the name it was loaded by, which is relative when its
    // search path was; make it full.
    if (map->l_name[0] != '/') {
        char* full = realpath(map->l_name, nullptr);
        if (full == nullptr) return false;
        path = full;
        free(full);
        return true;
    }
    path = map->l_name;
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
