// A host that loads liborvek.so by a relative name, changes its working
// folder, then opens a log file for writing through a bar-form provider
// string. The provider library is not beside this host, so the library must
// take it from beside itself: from the folder it was loaded from, not from
// the folder its relative name means after the change.
//
//   relative_load_host <library folder> <new working folder> <log file> <provider file name>
//
// Prints "opened=<0|1>", then for each of the two folders a line
// "<folder>=<0|1>": whether the provider library in that folder is loaded.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "orvek/orvek.h"
#include "test_provider.h"

namespace {

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

bool Loaded(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return false;
    dlclose(module);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: relative_load_host <library folder> <new working folder> <log file> "
                             "<provider file name>\n");
        return 2;
    }
    const std::string libraryFolder = argv[1], workingFolder = argv[2], provider = argv[4];
    if (chdir(libraryFolder.c_str()) != 0) return 3;
    void* library = dlopen("./liborvek.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "relative_load_host: %s\n", dlerror());
        return 3;
    }
    if (chdir(workingFolder.c_str()) != 0) return 3;
    auto create = reinterpret_cast<decltype(&KTCreateFileExW)>(dlsym(library, "KTCreateFileExW"));
    auto closeHandle = reinterpret_cast<decltype(&KTCloseHandle)>(dlsym(library, "KTCloseHandle"));
    if (create == nullptr || closeHandle == nullptr) return 3;
    const std::u16string file = Utf16(argv[3]);
    const std::u16string providerString = Utf16(ORVEK_TEST_PROVIDER_CLSID "|" + provider);
    HANDLE handle = create(reinterpret_cast<LPCWSTR>(file.c_str()), KT_ACCESS_WRITE,
                           reinterpret_cast<LPCWSTR>(providerString.c_str()), nullptr);
    const bool opened = handle != INVALID_HANDLE_VALUE;
    std::printf("opened=%d\n", opened ? 1 : 0);
    for (const std::string& folder : {libraryFolder, workingFolder})
        std::printf("%s=%d\n", folder.c_str(), Loaded(folder + "/" + provider) ? 1 : 0);
    if (opened) closeHandle(handle);
    return 0;
}
