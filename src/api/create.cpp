// The create family: KTCreateFileEx2W is the one real create function, the
// five others convert their arguments and delegate to it.
#include <new>

#include "api/export.h"

using orvek::YKTFile;
using orvek::platform::WideString;

namespace {

// Converts a narrow argument; a null text stays null. False when the text is
// not valid in the ANSI code page.
bool Widen(LPCSTR text, WideString& wide, const WCHAR*& pointer) {
    // Cleared first, so that a null text and a failed conversion both leave a null pointer.
    pointer = nullptr;
    if (text == nullptr) return true;
    if (!orvek::platform::WideFromAnsi(text, wide)) return false;
    // Points into `wide`, which must outlive each use of the pointer and stay unchanged meanwhile.
    pointer = wide.c_str();
    return true;
}

}  // namespace

extern "C" {

KT_EXPORT HANDLE KTAPI KTCreateFileEx2W(LPCWSTR fileName, DWORD access, LPCWSTR provider, LPCWSTR reserved,
                                        IKTCallback* callback) {
    // The nothrow form reports a failed allocation as null, which becomes the invalid handle.
    YKTFile* file = new (std::nothrow) YKTFile();
    if (file == nullptr) return INVALID_HANDLE_VALUE;
    // Taken before Open, so that the Release on the failure path has a reference to give up. On
    // success it stays with the open handle.
    file->AddRef();
    int opened = 0;
    try {
        opened = file->Open(orvek::api::ThisModule(), fileName, access, provider, reserved, callback);
    } catch (...) {
        // An exception counts as a failed open, so it does not cross the C boundary and the
        // cleanup below still runs.
        opened = 0;
    }
    // RecordHandle runs only after a successful open; if it fails, the file is released as well.
    if (!opened || !file->RecordHandle()) {
        file->Release();
        return INVALID_HANDLE_VALUE;
    }
    return file->Handle();
}

KT_EXPORT HANDLE KTAPI KTCreateFileW(LPCWSTR fileName, DWORD access) {
    return KTCreateFileEx2W(fileName, access, nullptr, nullptr, nullptr);
}

KT_EXPORT HANDLE KTAPI KTCreateFileExW(LPCWSTR fileName, DWORD access, LPCWSTR provider, LPCWSTR reserved) {
    return KTCreateFileEx2W(fileName, access, provider, reserved, nullptr);
}

KT_EXPORT HANDLE KTAPI KTCreateFileEx2(LPCSTR fileName, DWORD access, LPCSTR provider, LPCSTR reserved,
                                       IKTCallback* callback) {
    try {
        // These strings own the converted text and live until the wide function has returned.
        WideString name, providerText, reservedText;
        const WCHAR *namePointer, *providerPointer, *reservedPointer;
        // The first text that cannot be converted ends the call before a file object is created.
        if (!Widen(fileName, name, namePointer) || !Widen(provider, providerText, providerPointer) ||
            !Widen(reserved, reservedText, reservedPointer))
            return INVALID_HANDLE_VALUE;
        return KTCreateFileEx2W(namePointer, access, providerPointer, reservedPointer, callback);
    } catch (...) {
        return INVALID_HANDLE_VALUE;
    }
}

KT_EXPORT HANDLE KTAPI KTCreateFile(LPCSTR fileName, DWORD access) {
    return KTCreateFileEx2(fileName, access, nullptr, nullptr, nullptr);
}

KT_EXPORT HANDLE KTAPI KTCreateFileEx(LPCSTR fileName, DWORD access, LPCSTR provider, LPCSTR reserved) {
    return KTCreateFileEx2(fileName, access, provider, reserved, nullptr);
}

KT_EXPORT BOOL KTAPI KTCloseHandle(HANDLE handle) {
    return orvek::api::WithFile(handle, [](YKTFile& file) { return file.Close(); });
}

}  // extern "C"
