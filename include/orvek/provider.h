// The interfaces between orvek and storage providers, and the consumer
// interfaces orvek offers them. Each interface lists its operations in slot
// order; slots 0 to 2 are QueryInterface, AddRef and Release. Slots that the
// library never calls are declared with neutral names so that the vtable of a
// provider keeps the places the library relies on.
//
// C++ only: the interfaces are C++ classes (their vtables are the plain slot
// arrays a C provider could fill, but this header declares no C form).
#ifndef ORVEK_PROVIDER_H
#define ORVEK_PROVIDER_H

#ifndef __cplusplus
#error "orvek/provider.h is C++ only; C hosts include orvek/orvek.h and orvek/objects.h"
#endif

#include "orvek/wintypes.h"

// ------------------------------------------------------------ identifiers

inline constexpr IID IID_ILoggingSystemTime = {0x7187AC41, 0xAB34, 0x4EF0, {0xB5, 0x2E, 0x9B, 0x61, 0xF8, 0xAC, 0x40, 0x67}};
inline constexpr IID IID_ILoggingConsumer = {0x571B8FF2, 0x01F2, 0x4051, {0x8C, 0xB9, 0xB9, 0x78, 0xE6, 0x37, 0x47, 0x25}};
inline constexpr IID IID_IMetadataConsumer = {0xA70EB621, 0x6D2E, 0x4D27, {0x84, 0xEC, 0x18, 0x7F, 0x3E, 0x5F, 0x67, 0xE7}};
inline constexpr IID IID_ILoggingFileInfo = {0xFD451527, 0x45F0, 0x4FC1, {0x87, 0x73, 0x7F, 0xF0, 0x2A, 0x1A, 0xD9, 0x7D}};
inline constexpr IID IID_ILoggingRestorePoints = {0xE3DE6B91, 0xFAD7, 0x4BEC, {0x89, 0xD7, 0x03, 0x34, 0xE7, 0x39, 0x52, 0xAF}};
inline constexpr IID IID_ILoggingOptions = {0xC5495CDE, 0x5960, 0x4B61, {0xB4, 0xDA, 0xCC, 0xB7, 0xF8, 0xC9, 0x06, 0x25}};
inline constexpr IID IID_ILoggingMetadata = {0x2F2E5A9A, 0x6396, 0x44C1, {0x8C, 0x57, 0xC8, 0x23, 0x70, 0xDB, 0x93, 0x4E}};
inline constexpr IID IID_ILoggingSeek = {0x78D2D737, 0xAE48, 0x4F81, {0xAB, 0x63, 0x61, 0x1D, 0xF2, 0x80, 0x26, 0x62}};
inline constexpr IID IID_ILoggingCommentAttributes = {0x0DC8029A, 0xA9E4, 0x4290, {0xB6, 0x53, 0x84, 0xC5, 0x9B, 0xEC, 0x86, 0x6F}};

// ------------------------------------------------------------ calendar time

// One SYSTEMTIME, field by field. Each get stores the field and returns S_OK;
// each set stores the low 16 bits of its argument and returns S_OK.
struct ILoggingSystemTime : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetYear(WORD* value) = 0;          // 3
    virtual HRESULT STDMETHODCALLTYPE SetYear(DWORD value) = 0;          // 4
    virtual HRESULT STDMETHODCALLTYPE GetMonth(WORD* value) = 0;         // 5
    virtual HRESULT STDMETHODCALLTYPE SetMonth(DWORD value) = 0;         // 6
    virtual HRESULT STDMETHODCALLTYPE GetDayOfWeek(WORD* value) = 0;     // 7
    virtual HRESULT STDMETHODCALLTYPE SetDayOfWeek(DWORD value) = 0;     // 8
    virtual HRESULT STDMETHODCALLTYPE GetDay(WORD* value) = 0;           // 9
    virtual HRESULT STDMETHODCALLTYPE SetDay(DWORD value) = 0;           // 10
    virtual HRESULT STDMETHODCALLTYPE GetHour(WORD* value) = 0;          // 11
    virtual HRESULT STDMETHODCALLTYPE SetHour(DWORD value) = 0;          // 12
    virtual HRESULT STDMETHODCALLTYPE GetMinute(WORD* value) = 0;        // 13
    virtual HRESULT STDMETHODCALLTYPE SetMinute(DWORD value) = 0;        // 14
    virtual HRESULT STDMETHODCALLTYPE GetSecond(WORD* value) = 0;        // 15
    virtual HRESULT STDMETHODCALLTYPE SetSecond(DWORD value) = 0;        // 16
    virtual HRESULT STDMETHODCALLTYPE GetMilliseconds(WORD* value) = 0;  // 17
    virtual HRESULT STDMETHODCALLTYPE SetMilliseconds(DWORD value) = 0;  // 18
};

// ------------------------------------------------------------ offered by orvek

// Messages and events reported to the log file object, which forwards them
// to the host's callback. S_FALSE when no callback takes them.
struct ILoggingConsumer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ConsumeMessage(DWORD type, DWORD kind, LPCWSTR text) = 0;  // 3
};

struct ILoggingConsumer2 : ILoggingConsumer {
    virtual HRESULT STDMETHODCALLTYPE ConsumeEvent(DWORD code) = 0;  // 4
};

// Hands one metadata record to a running enumeration; *goOn receives 1 when
// the host wants the next record.
struct IMetadataConsumer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ConsumeMetadata(const BYTE* data, DWORD size, DWORD kind,
                                                      BOOL* goOn) = 0;  // 3
};

// ------------------------------------------------------------ asked of providers

// Asked of a provider's stream. Results are successes when not negative.
struct ILoggingFileInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetConsumer(ILoggingConsumer* consumer) = 0;            // 3
    virtual HRESULT STDMETHODCALLTYPE GetApplicationId(BYTE* value) = 0;                      // 4
    virtual HRESULT STDMETHODCALLTYPE SetApplicationId(DWORD value) = 0;                      // 5
    virtual HRESULT STDMETHODCALLTYPE GetApplicationMajor(BYTE* value) = 0;                   // 6
    virtual HRESULT STDMETHODCALLTYPE SetApplicationMajor(DWORD value) = 0;                   // 7
    virtual HRESULT STDMETHODCALLTYPE GetApplicationMinor(BYTE* value) = 0;                   // 8
    virtual HRESULT STDMETHODCALLTYPE SetApplicationMinor(DWORD value) = 0;                   // 9
    virtual HRESULT STDMETHODCALLTYPE GetApplicationBuild(BYTE* value) = 0;                   // 10
    virtual HRESULT STDMETHODCALLTYPE SetApplicationBuild(DWORD value) = 0;                   // 11
    virtual HRESULT STDMETHODCALLTYPE SetCompressionLevel(DWORD level) = 0;                   // 12
    virtual HRESULT STDMETHODCALLTYPE GetObjectCount(DWORD* count) = 0;                       // 13
    virtual HRESULT STDMETHODCALLTYPE SetMeasurementStartTime(ILoggingSystemTime* time) = 0;  // 14
    // The two getters receive the address of the caller's variable that
    // holds its time object (unlike the setter, which gets the interface
    // itself); the provider fills that object through its set operations
    // and leaves the variable as it found it.
    virtual HRESULT STDMETHODCALLTYPE GetMeasurementStartTime(ILoggingSystemTime** time) = 0;  // 15
    virtual HRESULT STDMETHODCALLTYPE GetLastObjectTime(ILoggingSystemTime** time) = 0;        // 16
};

// Restore points of a provider's reader. Success is exactly S_OK.
struct ILoggingRestorePoints : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetRestorePoint(DWORD* index) = 0;    // 3
    virtual HRESULT STDMETHODCALLTYPE MoveToRestorePoint(DWORD index) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE ClearAllRestorePoints() = 0;          // 5
};

// Named options of a provider. Success is exactly S_OK. A string the provider
// returns is allocated by it and freed by the library; so is what it puts in
// a VARIANT.
struct ILoggingOptions : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetIntOption(BSTR section, BSTR name, LONG value) = 0;        // 3
    virtual HRESULT STDMETHODCALLTYPE SetStringOption(BSTR section, BSTR name, BSTR value) = 0;     // 4
    virtual HRESULT STDMETHODCALLTYPE SetVariantOption(BSTR section, BSTR name, VARIANT value) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE GetIntOption(BSTR section, BSTR name, LONG* value) = 0;       // 6
    virtual HRESULT STDMETHODCALLTYPE GetStringOption(BSTR section, BSTR name, BSTR* value) = 0;    // 7
    virtual HRESULT STDMETHODCALLTYPE GetVariantOption(BSTR section, BSTR name, VARIANT* value) = 0;  // 8
};

// Metadata records kept by a provider. Results are successes when not negative.
struct ILoggingMetadata : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE WriteMetadata(const BYTE* data, DWORD size, DWORD kind) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE EnumMetadata(IMetadataConsumer* consumer) = 0;              // 4
};

// Time seeking of a provider's reader. The library calls slots 17 and 18
// only; the others are the provider's own.
struct ILoggingSeek : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot3() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot4() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot5() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot6() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot7() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot8() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot9() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot10() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot11() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot12() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot13() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot14() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot15() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot16() = 0;
    // The target time as VT_UI8 nanoseconds; on success the stream stands at
    // or before the first object at that time.
    virtual HRESULT STDMETHODCALLTYPE SeekTime(VARIANT time) = 0;  // 17
    // Objects before the reached position; left at all bits set when unknown.
    virtual HRESULT STDMETHODCALLTYPE GetObjectsRead(DWORD* count) = 0;  // 18
};

// Comment attributes kept by a provider. The library calls slot 9 only.
struct ILoggingCommentAttributes : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot3() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot4() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot5() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot6() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot7() = 0;
    virtual HRESULT STDMETHODCALLTYPE ProviderSlot8() = 0;
    // With S_OK, *names holds a one-dimensional SAFEARRAY of BSTR (VT_ARRAY,
    // possibly with VT_BYREF) that the library destroys.
    virtual HRESULT STDMETHODCALLTYPE GetAttributeNames(BSTR section, VARIANT* names) = 0;  // 9
};

#endif
