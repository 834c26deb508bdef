// The Windows kernel services orvek uses, for POSIX: the same names, the same
// arguments and the same results, so that the core reads the same on both
// targets. Only what the library needs is here.
#ifndef ORVEK_PLATFORM_POSIX_KERNEL_H
#define ORVEK_PLATFORM_POSIX_KERNEL_H

#include "orvek/posix/wintypes.h"

// Code pages. The ANSI code page of POSIX builds is UTF-8.
#define CP_ACP 0u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u

#define ERROR_SUCCESS 0u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_NO_UNICODE_TRANSLATION 1113u

// Per-thread last error, as Windows keeps it.
DWORD GetLastError();
void SetLastError(DWORD error);

// Proleptic Gregorian calendar, 100 ns units since 1601-01-01. Going in, every
// field is checked as Windows checks it (the day of week is ignored); coming
// out, the day of week is computed. FALSE on an invalid value.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);

// Conversions between the ANSI code page (UTF-8 here) and UTF-16 with the
// Windows contract: a length of -1 takes the text with its terminator, a
// destination size of 0 asks for the size needed, a destination that is too
// small fails with ERROR_INSUFFICIENT_BUFFER, invalid input fails with
// ERROR_NO_UNICODE_TRANSLATION when the ERR_INVALID_CHARS flag is given and
// is replaced by U+FFFD otherwise (in UTF-8 too, as Windows does for CP_UTF8).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target,
                        int targetLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target,
                        int targetLength, LPCSTR defaultChar, BOOL* usedDefaultChar);

// Reference counts.
LONG InterlockedIncrement(LONG volatile* value);
LONG InterlockedDecrement(LONG volatile* value);

DWORD GetCurrentThreadId();

// Libraries, by the dynamic loader. The path is UTF-16 like every path the
// library passes on Windows; a relative path is looked up as dlopen does.
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
typedef intptr_t (*FARPROC)();
HMODULE LoadLibraryW(LPCWSTR path);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

// Profile (initialisation) files, read as Windows reads them: "[section]"
// lines open a section, "key=value" lines follow; section and key names
// compare without regard to ASCII case and are trimmed, as are values; a
// value in matching single or double quotes loses them; lines starting with
// ';' are comments. The first section of the name and the first key of the
// name in it count. A missing file reads as one without the key, and so does
// one that is unsafe to follow: not a regular file, larger than 1 MiB, owned
// by another user than the effective one or root, or writable by its group
// or others (config_file.h). Settings decide what a host's library does, so
// they must come from the host's own user.
// Only lookups of one key are offered: a null section or key (the Windows
// enumeration forms) reads as a missing key.
//
// GetPrivateProfileStringA copies the value, else the default (null: empty)
// with its trailing blanks cut, into returned; a value that does not fit in
// size - 1 characters is cut there. The result is the count of characters
// copied, without the terminator (size - 1 when cut; 0 for a size of 0).
DWORD GetPrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName);
// The value read as a decimal integer: an optional sign, then the leading
// digits ("12abc" is 12, "yes" is 0), wrapping at 32 bits as Windows does,
// which also takes a lower-case prefix "0x", "0o" or "0b" behind the sign
// for another base; the default when the value is missing or empty.
UINT GetPrivateProfileIntA(LPCSTR appName, LPCSTR keyName, INT defaultValue, LPCSTR fileName);

#endif
