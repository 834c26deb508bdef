// Buffered binary files by UTF-16 name, with 64-bit positions also in the
// 32-bit build.
#include "platform/platform.h"

#include <share.h>

#include <cstdint>

namespace orvek::platform {

namespace {

const wchar_t* ModeText(FileMode mode) {
    switch (mode) {
        case FileMode::Read:
            return L"rb";
        case FileMode::WriteTruncate:
            return L"wb";
        case FileMode::ReadWrite:
            return L"r+b";
    }
    return nullptr;
}

}  // namespace

// fopen would deny writers while the file is open; other handles of this
// process and other processes may read and write it meanwhile.
FILE* OpenSharedFile(const WCHAR* name, FileMode mode) {
    const wchar_t* modeText = ModeText(mode);
    if (name == nullptr || modeText == nullptr) return nullptr;
    return _wfsopen(name, modeText, _SH_DENYNO);
}

int SeekFile(FILE* file, int64_t offset, int origin) { return _fseeki64(file, offset, origin) == 0 ? 0 : -1; }

int64_t TellFile(FILE* file) { return _ftelli64(file); }

// The share modes let the cut happen while stdio handles of the file are
// open, as they were opened denying nothing.
bool TruncateFile(const WCHAR* name, uint64_t size) {
    if (name == nullptr || size > static_cast<uint64_t>(INT64_MAX)) return false;
    HANDLE file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool cut = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return cut;
}

}  // namespace orvek::platform
