// The one door from the library to the operating system. Code outside
// src/platform/ includes this header and nothing system-specific: on Windows
// the names below are the SDK's own, on POSIX the project's layer provides
// the same names with the same meaning (posix/kernel.h), and the few services
// that differ in shape between the two are the functions of this header.
#ifndef ORVEK_PLATFORM_PLATFORM_H
#define ORVEK_PLATFORM_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "orvek/wintypes.h"

#ifndef _WIN32
#include "platform/posix/com.h"
#include "platform/posix/kernel.h"
#endif

namespace orvek::platform {

// UTF-16 text in the width the platform's wide strings have.
using WideString = std::basic_string<WCHAR>;

// Converts a zero-terminated text in the calling thread's ANSI code page to
// UTF-16; false (and an empty result) when it is not valid in that code page.
bool WideFromAnsi(const char* text, WideString& wide);

// Converts a zero-terminated UTF-16 text to the calling thread's ANSI code
// page; false when a unit cannot be converted.
bool AnsiFromWide(const WCHAR* text, std::string& ansi);

// How a file is opened: the three stdio binary modes the file stream needs.
enum class FileMode { Read, WriteTruncate, ReadWrite };

// Opens a buffered binary file by its UTF-16 name with sharing that denies
// nothing to other handles and processes. Null on failure.
FILE* OpenSharedFile(const WCHAR* name, FileMode mode);

// 64-bit positioning of a stdio stream, also in the 32-bit Windows build.
// SeekFile returns 0 on success; TellFile returns -1 on failure.
int SeekFile(FILE* file, int64_t offset, int origin);
int64_t TellFile(FILE* file);

// Cuts the named file to size bytes; false when the file system refuses.
bool TruncateFile(const WCHAR* name, uint64_t size);

// Full narrow path of the host executable; false when it cannot be had.
bool ExecutablePath(std::string& path);

// Full narrow path of the module (this library) that contains the given
// address; false when it cannot be had. This library's own path is the one
// it had when it was loaded, whatever the working folder has become since.
bool ModulePathOf(const void* address, std::string& path);

// The same two paths in UTF-16, the form in which libraries beside them are
// loaded (LoadLibraryW). On Windows a module handle is such an address.
bool ExecutablePathWide(WideString& path);
bool ModulePathOfWide(const void* address, WideString& path);

// Whether a narrow path names an existing directory, respectively an
// existing entry of any kind.
bool IsDirectory(const char* path);
bool PathExists(const char* path);

// The character that separates folders in paths of this platform.
inline constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

// A function a loaded library exports, as the function type the caller
// knows it by; null when the library has no such export. The detour through
// void(*)() is the one cast between function types that compilers accept
// without a warning.
template <typename Function>
Function LibraryFunction(HMODULE module, const char* name) {
    FARPROC found = GetProcAddress(module, name);
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// A monotonic clock in milliseconds.
uint64_t MonotonicMilliseconds();

}  // namespace orvek::platform

#endif
