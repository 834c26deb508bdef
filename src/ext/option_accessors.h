// The accessors that carry one provider option request each: a section and
// an option name, a value of one kind, and the calls that take the value
// from, or hand it to, the ILoggingOptions interface of a provider's stream.
// They live for one request and own their strings and value.
#ifndef ORVEK_EXT_OPTION_ACCESSORS_H
#define ORVEK_EXT_OPTION_ACCESSORS_H

#include "orvek/provider.h"
#include "platform/platform.h"

namespace orvek {

// The stream's ILoggingOptions with a reference the caller releases; null
// without a stream or when it has none.
ILoggingOptions* OptionsOf(IStream* stream);

class IKTOption {
public:
    virtual ~IKTOption() = default;
    // False without a stream, without ILoggingOptions, or when the provider
    // answers anything but S_OK.
    virtual bool Get(IStream* stream) = 0;
    virtual bool Set(IStream* stream) = 0;
};

class YKTOptionBase : public IKTOption {
public:
    // A null section is the empty section: the provider always gets a BSTR.
    YKTOptionBase(const WCHAR* section, const WCHAR* name);
    ~YKTOptionBase() override;
    YKTOptionBase(const YKTOptionBase&) = delete;
    YKTOptionBase& operator=(const YKTOptionBase&) = delete;

    bool Get(IStream* stream) override;
    bool Set(IStream* stream) override;
    // True exactly when the provider returned S_OK.
    virtual bool GetFrom(ILoggingOptions* options) = 0;
    virtual bool SetOn(ILoggingOptions* options) = 0;

    // False when a string could not be allocated; such an accessor asks
    // nothing of a provider.
    bool IsComplete() const { return m_section != nullptr && m_name != nullptr; }

protected:
    BSTR m_section = nullptr;
    BSTR m_name = nullptr;
};

class YKTOptionInt final : public YKTOptionBase {
public:
    using YKTOptionBase::YKTOptionBase;
    bool GetFrom(ILoggingOptions* options) override;
    bool SetOn(ILoggingOptions* options) override;

    LONG Value() const { return m_value; }
    void SetValue(LONG value) { m_value = value; }

private:
    LONG m_value = 0;
};

class YKTOptionStr final : public YKTOptionBase {
public:
    using YKTOptionBase::YKTOptionBase;
    ~YKTOptionStr() override;
    bool GetFrom(ILoggingOptions* options) override;
    bool SetOn(ILoggingOptions* options) override;

    // Null until a value is put in or delivered (a null delivery stays null).
    BSTR Value() const { return m_value; }
    // A BSTR copy of the text; false when it cannot be allocated.
    bool SetValue(const WCHAR* text);

private:
    BSTR m_value = nullptr;
};

class YKTOptionVar final : public YKTOptionBase {
public:
    YKTOptionVar(const WCHAR* section, const WCHAR* name);
    ~YKTOptionVar() override;
    bool GetFrom(ILoggingOptions* options) override;
    bool SetOn(ILoggingOptions* options) override;

    const VARIANT& Value() const { return m_value; }
    // A deep copy of the caller's variant; false when it cannot be copied.
    bool SetValue(const VARIANT& value);

private:
    VARIANT m_value;
};

}  // namespace orvek

#endif
