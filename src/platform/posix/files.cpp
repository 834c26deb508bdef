// Buffered binary files by UTF-16 name, with 64-bit positions.
#include "platform/platform.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

namespace orvek::platform {

static_assert(sizeof(off_t) == sizeof(int64_t), "the stdio positions of this build are 64-bit");

namespace {

const char* ModeText(FileMode mode) {
    switch (mode) {
        case FileMode::Read:
            return "rb";
        case FileMode::WriteTruncate:
            return "wb";
        case FileMode::ReadWrite:
            return "r+b";
    }
    return nullptr;
}

}  // namespace

// File names are UTF-8 bytes on POSIX, which is the ANSI code page here.
// POSIX has no share modes: other handles and processes are never denied.
FILE* OpenSharedFile(const WCHAR* name, FileMode mode) {
    std::string path;
    const char* modeText = ModeText(mode);
    if (modeText == nullptr || !AnsiFromWide(name, path)) return nullptr;
    return std::fopen(path.c_str(), modeText);
}

int SeekFile(FILE* file, int64_t offset, int origin) {
    return fseeko(file, static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
}

int64_t TellFile(FILE* file) { return static_cast<int64_t>(ftello(file)); }

bool TruncateFile(const WCHAR* name, uint64_t size) {
    std::string path;
    if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) || !AnsiFromWide(name, path)) {
        return false;
    }
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

}  // namespace orvek::platform
