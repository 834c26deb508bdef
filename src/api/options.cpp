// The provider option exports: each forwards to the request of the same name.
#include "api/export.h"
#include "ext/provider_options.h"

using orvek::YKTFile;
using orvek::api::WithFile;
namespace ext = orvek::ext;

extern "C" {

// No null test stands at this level: section, name and value reach the request as the host gave
// them.
KT_EXPORT BOOL KTAPI KTGetProviderOptionInt(HANDLE handle, LPCSTR section, LPCSTR name, int* value) {
    return WithFile(handle, [&](YKTFile& file) { return ext::GetProviderOptionInt(file, section, name, value); });
}

// bufferSize stays a signed int, so zero or a negative size also reaches the request; nothing is
// cut or terminated here.
KT_EXPORT BOOL KTAPI KTGetProviderOptionStr(HANDLE handle, LPCSTR section, LPCSTR name, LPSTR buffer,
                                            int bufferSize) {
    return WithFile(handle,
                    [&](YKTFile& file) { return ext::GetProviderOptionStr(file, section, name, buffer, bufferSize); });
}

// The VARIANT is neither initialised nor cleared here, so the request sees whatever the host left
// in it.
KT_EXPORT BOOL KTAPI KTGetProviderOptionVar(HANDLE handle, LPCSTR section, LPCSTR name, VARIANT* value) {
    return WithFile(handle, [&](YKTFile& file) { return ext::GetProviderOptionVar(file, section, name, value); });
}

KT_EXPORT BOOL KTAPI KTSetProviderOptionInt(HANDLE handle, LPCSTR section, LPCSTR name, int value) {
    return WithFile(handle, [&](YKTFile& file) { return ext::SetProviderOptionInt(file, section, name, value); });
}

// The strings stay narrow; no code page conversion takes place on the way.
KT_EXPORT BOOL KTAPI KTSetProviderOptionStr(HANDLE handle, LPCSTR section, LPCSTR name, LPCSTR value) {
    return WithFile(handle, [&](YKTFile& file) { return ext::SetProviderOptionStr(file, section, name, value); });
}

// The VARIANT's type is not examined here, unlike the int and string setters, whose signatures fix
// it.
KT_EXPORT BOOL KTAPI KTSetProviderOptionVar(HANDLE handle, LPCSTR section, LPCSTR name, const VARIANT* value) {
    return WithFile(handle, [&](YKTFile& file) { return ext::SetProviderOptionVar(file, section, name, value); });
}

}  // extern "C"
