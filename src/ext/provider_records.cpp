// Metadata and comment attributes as a provider keeps them.
#include "ext/provider_records.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ext/option_accessors.h"
#include "ext/provider_options.h"

namespace orvek::ext {
namespace {

std::string OptionName(const char* stem, uint32_t number) { return stem + std::to_string(number); }

// The names of a names variant: a one-dimensional array of BSTR, possibly
// by reference. Null when the variant holds anything else.
SAFEARRAY* NamesArrayOf(const VARIANT& names) {
    if ((names.vt & VT_ARRAY) == 0) return nullptr;
    SAFEARRAY* array = (names.vt & VT_BYREF) != 0 ? (names.pparray != nullptr ? *names.pparray : nullptr)
                                                  : names.parray;
    VARTYPE type = VT_EMPTY;
    if (array == nullptr || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &type)) ||
        type != VT_BSTR)
        return nullptr;
    return array;
}

void ReadCommentTexts(IStream* stream, SAFEARRAY* array, std::map<platform::WideString, CommentEntry>& attributes) {
    LONG lower = 0, upper = -1;
    BSTR* names = nullptr;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
        FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&names))))
        return;
    for (int64_t i = lower; i <= upper; ++i) {
        const BSTR name = names[i - lower];
        if (name == nullptr) continue;
        YKTOptionVar option(kCommentSection, name);
        if (!option.Get(stream) || option.Value().vt != VT_BSTR || option.Value().bstrVal == nullptr) continue;
        CommentEntry& entry = attributes[platform::WideString(name)];
        entry.value = option.Value().bstrVal;
        entry.modified = false;
    }
    SafeArrayUnaccessData(array);
}

}  // namespace

bool WriteMetadataOptions(YKTFile& file, uint32_t number, const uint8_t* bytes, uint32_t size, uint32_t kind) {
    // The record is opaque bytes without a terminator of its own: its text
    // ends at the first zero byte or at its end, never beyond.
    const auto* text = reinterpret_cast<const char*>(bytes);
    const std::string value(text, static_cast<size_t>(std::find(text, text + size, '\0') - text));
    // Converted before anything is stored: bytes that are no text in the
    // code page must not leave a number behind without its text, which
    // would end every later enumeration at this record.
    platform::WideString wideValue, docName;
    if (!platform::WideFromAnsi(value.c_str(), wideValue) ||
        !platform::WideFromAnsi(OptionName("doc", number).c_str(), docName))
        return false;
    if (!SetProviderOptionInt(file, kMetadataSection, OptionName("type", number).c_str(),
                              static_cast<int>((kind << 24) | size)))
        return false;
    return SetProviderOptionWide(file.Stream(), kMetadataSectionWide, docName.c_str(), wideValue.c_str());
}

bool EnumMetadataOptions(YKTFile& file, KTMetadataCallback callback, void* userData) {
    for (uint32_t number = 1;; ++number) {
        int info = 0;
        if (GetProviderOptionInt(file, kMetadataSection, OptionName("type", number).c_str(), &info) != 1) break;
        const uint32_t size = static_cast<uint32_t>(info) & 0xFFFFFFu;
        const uint32_t kind = static_cast<uint32_t>(info) >> 24;
        // Zeroed, so that a text shorter than the size hands over no stale
        // heap bytes.
        std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
        if (GetProviderOptionStr(file, kMetadataSection, OptionName("doc", number).c_str(), buffer.data(),
                                 static_cast<int>(buffer.size())) != 1)
            break;
        if (callback(buffer.data(), size, static_cast<BYTE>(kind), userData) != 1) break;
    }
    return true;
}

void LoadCommentAttributes(IStream* stream, std::map<platform::WideString, CommentEntry>& attributes) {
    if (stream == nullptr) return;
    ILoggingCommentAttributes* comments = nullptr;
    if (FAILED(stream->QueryInterface(IID_ILoggingCommentAttributes, reinterpret_cast<void**>(&comments))) ||
        comments == nullptr)
        return;
    BSTR section = SysAllocString(kCommentSection);
    VARIANT names;
    VariantInit(&names);
    const HRESULT listed = section != nullptr ? comments->GetAttributeNames(section, &names) : E_OUTOFMEMORY;
    SysFreeString(section);
    comments->Release();
    if (listed != S_OK) return;
    if (SAFEARRAY* array = NamesArrayOf(names)) ReadCommentTexts(stream, array, attributes);
    // The array is ours to destroy, also when it came by reference.
    if ((names.vt & VT_BYREF) != 0 && (names.vt & VT_ARRAY) != 0 && names.pparray != nullptr)
        SafeArrayDestroy(*names.pparray);
    else
        VariantClear(&names);
}

bool TakesOptions(IStream* stream) {
    ILoggingOptions* options = OptionsOf(stream);
    if (options == nullptr) return false;
    options->Release();
    return true;
}

bool WriteCommentAttributes(IStream* stream, const std::map<platform::WideString, CommentEntry>& attributes) {
    bool all = true;
    for (const auto& [name, entry] : attributes)
        if (entry.modified && !SetProviderOptionWide(stream, kCommentSection, name.c_str(), entry.value.c_str()))
            all = false;
    return all;
}

}  // namespace orvek::ext

namespace orvek {

BOOL YKTFile::WriteMetadataThroughProvider(const uint8_t* data, uint32_t size, uint32_t kind) {
    ILoggingMetadata* metadata = nullptr;
    if (SUCCEEDED(m_stream->QueryInterface(IID_ILoggingMetadata, reinterpret_cast<void**>(&metadata))) &&
        metadata != nullptr) {
        const HRESULT written = metadata->WriteMetadata(data, size, kind);
        metadata->Release();
        return SUCCEEDED(written) ? 1 : 0;
    }
    // The options keep the size in 24 bits below the kind, as the chunks do.
    if (size >= format::kMetadataSizeLimit) return 0;
    // A record's number is taken only when the record was stored: the next
    // record then overwrites whatever a failed one left under it, and the
    // numbers that the enumeration walks stay without a gap.
    const uint32_t number = m_metadataCount + 1;
    if (!ext::WriteMetadataOptions(*this, number, data, size, kind)) return 0;
    m_metadataCount = number;
    return 1;
}

BOOL YKTFile::EnumMetadataThroughProvider(KTMetadataCallback callback, void* userData) {
    ILoggingMetadata* metadata = nullptr;
    if (FAILED(m_stream->QueryInterface(IID_ILoggingMetadata, reinterpret_cast<void**>(&metadata))) ||
        metadata == nullptr)
        return ext::EnumMetadataOptions(*this, callback, userData) ? 1 : 0;
    HRESULT enumerated = E_OUTOFMEMORY;
    // The provider hands each record to ConsumeMetadata, which passes it on
    // to the host's function while the enumeration runs.
    if (SetMetadataCallback(callback, userData)) enumerated = metadata->EnumMetadata(this);
    SetMetadataCallback(nullptr, nullptr);
    metadata->Release();
    return SUCCEEDED(enumerated) ? 1 : 0;
}

}  // namespace orvek
