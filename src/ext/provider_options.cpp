// The provider option requests: arguments checked, texts converted, one
// accessor per request.
#include "ext/provider_options.h"

#include <cstring>
#include <string>

#include "ext/option_accessors.h"

namespace orvek::ext {
namespace {

using platform::WideString;

// The section and the name in UTF-16; false when either is not valid text.
struct Names {
    WideString section;
    WideString name;
    // A null section leaves the member empty, which reaches the provider as the empty section. The
    // name has no such check, so each caller refuses a null name first.
    bool Convert(LPCSTR sectionText, LPCSTR nameText) {
        if (sectionText != nullptr && !platform::WideFromAnsi(sectionText, section)) return false;
        return platform::WideFromAnsi(nameText, name);
    }
};

}  // namespace

BOOL GetProviderOptionInt(YKTFile& file, LPCSTR section, LPCSTR name, int* value) {
    if (name == nullptr || value == nullptr) return 0;
    Names names;
    if (!names.Convert(section, name)) return 0;
    YKTOptionInt option(names.section.c_str(), names.name.c_str());
    // Returning here leaves *value as the caller had it.
    if (!option.Get(file.Stream())) return 0;
    *value = option.Value();
    return 1;
}

// The size counts bytes in the code page, terminator included: a text of 3 bytes fits a buffer of
// 4, while a buffer of 3 receives the empty text and the result is 0.
BOOL GetProviderOptionStr(YKTFile& file, LPCSTR section, LPCSTR name, LPSTR buffer, int bufferSize) {
    if (name == nullptr || buffer == nullptr || bufferSize <= 0) return 0;
    Names names;
    if (!names.Convert(section, name)) return 0;
    YKTOptionStr option(names.section.c_str(), names.name.c_str());
    // When the provider gives no value the buffer is not touched, unlike the case below where the
    // value does not fit.
    if (!option.Get(file.Stream())) return 0;
    std::string text;
    // A null string from the provider counts as an empty text and succeeds.
    const bool converted = option.Value() == nullptr || platform::AnsiFromWide(option.Value(), text);
    // A value that cannot be written in the code page does not fit either.
    if (!converted || text.size() >= static_cast<size_t>(bufferSize)) {
        buffer[0] = 0;
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

BOOL GetProviderOptionVar(YKTFile& file, LPCSTR section, LPCSTR name, VARIANT* value) {
    if (name == nullptr || value == nullptr) return 0;
    Names names;
    if (!names.Convert(section, name)) return 0;
    YKTOptionVar option(names.section.c_str(), names.name.c_str());
    if (!option.Get(file.Stream())) return 0;
    // The accessor clears its own variant when it goes out of scope, so the caller needs a deep
    // copy. It is made in a local first, so that a failed copy leaves *value unchanged.
    VARIANT copy;
    VariantInit(&copy);
    // mingw-w64 declares the source without const; it is only read.
    if (FAILED(VariantCopy(&copy, const_cast<VARIANT*>(&option.Value())))) return 0;
    // Whatever the caller's variant held is overwritten, not cleared: it
    // may be uninitialised memory.
    VariantInit(value);
    *value = copy;
    return 1;
}

BOOL SetProviderOptionInt(YKTFile& file, LPCSTR section, LPCSTR name, int value) {
    if (name == nullptr) return 0;
    Names names;
    if (!names.Convert(section, name)) return 0;
    YKTOptionInt option(names.section.c_str(), names.name.c_str());
    option.SetValue(value);
    // Only S_OK counts as accepted; another success code such as S_FALSE also gives 0.
    return option.Set(file.Stream()) ? 1 : 0;
}

BOOL SetProviderOptionStr(YKTFile& file, LPCSTR section, LPCSTR name, LPCSTR value) {
    // A null value is refused here, whereas SetProviderOptionWide passes one on to the provider as
    // a null BSTR.
    if (name == nullptr || value == nullptr) return 0;
    Names names;
    WideString wideValue;
    if (!names.Convert(section, name) || !platform::WideFromAnsi(value, wideValue)) return 0;
    return SetProviderOptionWide(file.Stream(), names.section.c_str(), names.name.c_str(), wideValue.c_str()) ? 1
                                                                                                              : 0;
}

BOOL SetProviderOptionVar(YKTFile& file, LPCSTR section, LPCSTR name, const VARIANT* value) {
    if (name == nullptr || value == nullptr) return 0;
    Names names;
    if (!names.Convert(section, name)) return 0;
    YKTOptionVar option(names.section.c_str(), names.name.c_str());
    // The accessor works on its own deep copy, so the caller's variant is only read and stays the
    // caller's to clear.
    if (!option.SetValue(*value)) return 0;
    return option.Set(file.Stream()) ? 1 : 0;
}

// The accessor copies all three texts into BSTRs and frees them on return, so the caller's texts
// need to last only for this call.
bool SetProviderOptionWide(IStream* stream, const WCHAR* section, const WCHAR* name, const WCHAR* value) {
    YKTOptionStr option(section, name);
    if (!option.SetValue(value)) return false;
    return option.Set(stream);
}

}  // namespace orvek::ext
