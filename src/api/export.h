// What every export shares: the visibility that lets it out of liborvek.so,
// the handle check, and the boundary that no exception crosses.
#ifndef ORVEK_API_EXPORT_H
#define ORVEK_API_EXPORT_H

#include "core/kt_file.h"

#if defined(_WIN32)
// The module definition file decides what orvek.dll exports.
#define KT_EXPORT
#else
#define KT_EXPORT __attribute__((visibility("default")))
#endif

namespace orvek::api {

// This library's module, for finding files beside it.
HMODULE ThisModule();

// Runs body(file) for a valid handle; 0 for an invalid handle or when the
// body throws (a failed allocation inside the standard library).
template <typename Body>
BOOL WithFile(HANDLE handle, Body&& body) {
    YKTFile* file = YKTFile::FromHandle(handle);
    if (file == nullptr) return 0;
    try {
        return body(*file);
    } catch (...) {
        return 0;
    }
}

}  // namespace orvek::api

#endif
