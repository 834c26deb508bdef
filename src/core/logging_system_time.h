// YLoggingSystemTime: the COM calendar time object through which SYSTEMTIME
// values pass to and from storage providers.
#ifndef ORVEK_CORE_LOGGING_SYSTEM_TIME_H
#define ORVEK_CORE_LOGGING_SYSTEM_TIME_H

#include "orvek/provider.h"
#include "platform/platform.h"

namespace orvek {

// The object must come from new, since the last Release deletes it. A new one holds no reference,
// so its creator calls AddRef before handing it out; otherwise the first QueryInterface and
// Release pair, counting 0, 1, 0, would destroy it.
class YLoggingSystemTime final : public ILoggingSystemTime {
public:
    YLoggingSystemTime() = default;
    virtual ~YLoggingSystemTime() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // A get with a null pointer returns E_POINTER and stores nothing.
    HRESULT STDMETHODCALLTYPE GetYear(WORD* value) override { return Get(m_time.wYear, value); }
    HRESULT STDMETHODCALLTYPE SetYear(DWORD value) override { return Set(m_time.wYear, value); }
    HRESULT STDMETHODCALLTYPE GetMonth(WORD* value) override { return Get(m_time.wMonth, value); }
    HRESULT STDMETHODCALLTYPE SetMonth(DWORD value) override { return Set(m_time.wMonth, value); }
    HRESULT STDMETHODCALLTYPE GetDayOfWeek(WORD* value) override { return Get(m_time.wDayOfWeek, value); }
    HRESULT STDMETHODCALLTYPE SetDayOfWeek(DWORD value) override { return Set(m_time.wDayOfWeek, value); }
    HRESULT STDMETHODCALLTYPE GetDay(WORD* value) override { return Get(m_time.wDay, value); }
    HRESULT STDMETHODCALLTYPE SetDay(DWORD value) override { return Set(m_time.wDay, value); }
    HRESULT STDMETHODCALLTYPE GetHour(WORD* value) override { return Get(m_time.wHour, value); }
    HRESULT STDMETHODCALLTYPE SetHour(DWORD value) override { return Set(m_time.wHour, value); }
    HRESULT STDMETHODCALLTYPE GetMinute(WORD* value) override { return Get(m_time.wMinute, value); }
    HRESULT STDMETHODCALLTYPE SetMinute(DWORD value) override { return Set(m_time.wMinute, value); }
    HRESULT STDMETHODCALLTYPE GetSecond(WORD* value) override { return Get(m_time.wSecond, value); }
    HRESULT STDMETHODCALLTYPE SetSecond(DWORD value) override { return Set(m_time.wSecond, value); }
    HRESULT STDMETHODCALLTYPE GetMilliseconds(WORD* value) override { return Get(m_time.wMilliseconds, value); }
    HRESULT STDMETHODCALLTYPE SetMilliseconds(DWORD value) override { return Set(m_time.wMilliseconds, value); }

    // Gives direct access to the stored value, so a caller can copy a whole SYSTEMTIME in one
    // assignment instead of eight setter calls. The reference is valid only while the object
    // lives.
    SYSTEMTIME& Time() { return m_time; }
    // Zeroes the time fields and leaves the reference count alone.
    void Clear() { m_time = SYSTEMTIME{}; }

private:
    static HRESULT Get(WORD field, WORD* value) {
        if (value == nullptr) return E_POINTER;
        *value = field;
        return S_OK;
    }
    // Takes the field by reference so that the setters write straight into m_time. The value is
    // cut to its low 16 bits with no calendar range check: 2024 is stored as is, 65537 becomes 1,
    // and both return S_OK.
    static HRESULT Set(WORD& field, DWORD value) {
        field = static_cast<WORD>(value);
        return S_OK;
    }

    // Changed only through the interlocked calls in AddRef and Release.
    LONG m_references = 0;
    SYSTEMTIME m_time{};
};

}  // namespace orvek

#endif
