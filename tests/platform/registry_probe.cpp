// A host that resolves one ProgID through the class registry and tells
// whether it runs with more rights than the user who started it (a setuid
// copy of it does):
//
//   registry_probe <ProgID>    prints "elevated=<0|1> resolved=<0|1>"
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: registry_probe <ProgID>\n");
        return 2;
    }
    orvek::platform::WideString progId;
    if (!orvek::platform::WideFromAnsi(argv[1], progId)) return 2;
    CLSID clsid{};
    const bool resolved = SUCCEEDED(CLSIDFromProgID(progId.c_str(), &clsid));
    const bool elevated = geteuid() != getuid();
    std::printf("elevated=%d resolved=%d\n", elevated ? 1 : 0, resolved ? 1 : 0);
    // Ends without the exit handlers: the leak check of a sanitized build
    // cannot follow a process whose user changed, and fails it at exit.
    std::fflush(stdout);
    _exit(0);
}
