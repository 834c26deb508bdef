// The tool's operating-system dependencies, with workers.cpp.
#include "terminal.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace orvek::cli {

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void BinaryStdout() {
#ifdef _WIN32
    // Text still buffered goes out before the mode changes, so it keeps the translation it was
    // printed under.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

// Does nothing elsewhere: POSIX streams have no text mode.
void BinaryStdin() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
}

}  // namespace orvek::cli
