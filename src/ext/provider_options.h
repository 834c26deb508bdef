// The six provider option requests behind the option exports, also used by
// the library itself (comment attributes and the metadata fallback hand
// their values to a provider as options). Narrow texts are in the calling
// thread's ANSI code page. Each returns 1 when the provider delivered or
// accepted the value, else 0; the argument rules are checked first and a
// violation asks nothing of the provider.
#ifndef ORVEK_EXT_PROVIDER_OPTIONS_H
#define ORVEK_EXT_PROVIDER_OPTIONS_H

#include "core/kt_file.h"

namespace orvek::ext {

// name must not be null; a null section is the empty section.
BOOL GetProviderOptionInt(YKTFile& file, LPCSTR section, LPCSTR name, int* value);
// The value with its terminator into buffer; when it does not fit in
// bufferSize bytes the buffer receives an empty text and the result is 0.
BOOL GetProviderOptionStr(YKTFile& file, LPCSTR section, LPCSTR name, LPSTR buffer, int bufferSize);
// On success *value is overwritten (not cleared) with a copy the caller owns;
// on failure it stays as it was.
BOOL GetProviderOptionVar(YKTFile& file, LPCSTR section, LPCSTR name, VARIANT* value);
BOOL SetProviderOptionInt(YKTFile& file, LPCSTR section, LPCSTR name, int value);
BOOL SetProviderOptionStr(YKTFile& file, LPCSTR section, LPCSTR name, LPCSTR value);
BOOL SetProviderOptionVar(YKTFile& file, LPCSTR section, LPCSTR name, const VARIANT* value);

// The string request with UTF-16 texts, for callers that hold them so.
bool SetProviderOptionWide(IStream* stream, const WCHAR* section, const WCHAR* name, const WCHAR* value);

}  // namespace orvek::ext

#endif
