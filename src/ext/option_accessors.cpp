// Provider option requests, one accessor per value kind.
#include "ext/option_accessors.h"

namespace orvek {
namespace {

const WCHAR kEmpty[] = {0};

}  // namespace

ILoggingOptions* OptionsOf(IStream* stream) {
    if (stream == nullptr) return nullptr;
    ILoggingOptions* options = nullptr;
    if (FAILED(stream->QueryInterface(IID_ILoggingOptions, reinterpret_cast<void**>(&options)))) return nullptr;
    return options;
}

YKTOptionBase::YKTOptionBase(const WCHAR* section, const WCHAR* name)
    : m_section(SysAllocString(section != nullptr ? section : kEmpty)),
      m_name(SysAllocString(name != nullptr ? name : kEmpty)) {}

YKTOptionBase::~YKTOptionBase() {
    SysFreeString(m_section);
    SysFreeString(m_name);
}

bool YKTOptionBase::Get(IStream* stream) {
    if (!IsComplete()) return false;
    ILoggingOptions* options = OptionsOf(stream);
    if (options == nullptr) return false;
    const bool result = GetFrom(options);
    options->Release();
    return result;
}

bool YKTOptionBase::Set(IStream* stream) {
    if (!IsComplete()) return false;
    ILoggingOptions* options = OptionsOf(stream);
    if (options == nullptr) return false;
    const bool result = SetOn(options);
    options->Release();
    return result;
}

// ---- integer

bool YKTOptionInt::GetFrom(ILoggingOptions* options) {
    LONG value = 0;
    if (options->GetIntOption(m_section, m_name, &value) != S_OK) return false;
    m_value = value;
    return true;
}

bool YKTOptionInt::SetOn(ILoggingOptions* options) { return options->SetIntOption(m_section, m_name, m_value) == S_OK; }

// ---- string

YKTOptionStr::~YKTOptionStr() { SysFreeString(m_value); }

bool YKTOptionStr::SetValue(const WCHAR* text) {
    BSTR copy = SysAllocString(text);
    if (copy == nullptr && text != nullptr) return false;
    SysFreeString(m_value);
    m_value = copy;
    return true;
}

bool YKTOptionStr::GetFrom(ILoggingOptions* options) {
    BSTR delivered = nullptr;
    // What a failing provider left in the out argument is not trusted to be
    // a string of ours: at worst it leaks, it is never freed twice.
    if (options->GetStringOption(m_section, m_name, &delivered) != S_OK) return false;
    // The value ends at the first zero unit, whatever length the BSTR says.
    const bool copied = SetValue(delivered);
    SysFreeString(delivered);
    return copied;
}

bool YKTOptionStr::SetOn(ILoggingOptions* options) {
    return options->SetStringOption(m_section, m_name, m_value) == S_OK;
}

// ---- VARIANT

YKTOptionVar::YKTOptionVar(const WCHAR* section, const WCHAR* name) : YKTOptionBase(section, name) {
    VariantInit(&m_value);
}

YKTOptionVar::~YKTOptionVar() { VariantClear(&m_value); }

bool YKTOptionVar::SetValue(const VARIANT& value) {
    VARIANT copy;
    VariantInit(&copy);
    // mingw-w64 declares the source without const; it is only read.
    if (FAILED(VariantCopy(&copy, const_cast<VARIANT*>(&value)))) return false;
    VariantClear(&m_value);
    m_value = copy;
    return true;
}

bool YKTOptionVar::GetFrom(ILoggingOptions* options) {
    VARIANT delivered;
    VariantInit(&delivered);
    if (options->GetVariantOption(m_section, m_name, &delivered) != S_OK) return false;
    VariantClear(&m_value);
    m_value = delivered;
    return true;
}

bool YKTOptionVar::SetOn(ILoggingOptions* options) {
    // By value: the provider copies what it keeps; the accessor still owns it.
    return options->SetVariantOption(m_section, m_name, m_value) == S_OK;
}

}  // namespace orvek
