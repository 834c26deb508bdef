// The interfaces between a log file object and a storage provider, declared
// for the independent provider from their written descriptions alone, not
// from orvek/provider.h: slot order, parameter types, pointer levels and
// identifiers are taken from the words that describe each operation. A
// declaration in orvek's own header that disagrees with them then shows as
// a failing or crashing call in the tests, instead of being copied into
// both sides of the interface.
//
// Only the platform's basic COM types come from outside (IUnknown, IStream,
// IStorage, IClassFactory, ISynchronizeEvent, BSTR, VARIANT, SAFEARRAY).
#ifndef ORVEK_TESTS_PROVIDER_INDEPENDENT_INTERFACES_H
#define ORVEK_TESTS_PROVIDER_INDEPENDENT_INTERFACES_H

#include "orvek/wintypes.h"

namespace independent {

// An identifier from its registry string form "{XXXXXXXX-XXXX-XXXX-XXXX-
// XXXXXXXXXXXX}", so that the text stands here as it is written.
constexpr unsigned HexDigit(char c) {
    return c >= '0' && c <= '9' ? unsigned(c - '0') : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                   : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                                                                          : throw "not a hex digit";
}
constexpr unsigned long HexAt(const char* text, int from, int digits) {
    unsigned long value = 0;
    for (int i = 0; i < digits; ++i) value = value * 16 + HexDigit(text[from + i]);
    return value;
}
constexpr GUID Identifier(const char (&text)[39]) {
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' || text[37] != '}')
        throw "not an identifier";
    GUID id{};
    id.Data1 = static_cast<decltype(id.Data1)>(HexAt(text, 1, 8));
    id.Data2 = static_cast<unsigned short>(HexAt(text, 10, 4));
    id.Data3 = static_cast<unsigned short>(HexAt(text, 15, 4));
    id.Data4[0] = static_cast<unsigned char>(HexAt(text, 20, 2));
    id.Data4[1] = static_cast<unsigned char>(HexAt(text, 22, 2));
    for (int i = 0; i < 6; ++i) id.Data4[2 + i] = static_cast<unsigned char>(HexAt(text, 25 + 2 * i, 2));
    return id;
}

inline constexpr GUID kLoggingSystemTime = Identifier("{7187AC41-AB34-4EF0-B52E-9B61F8AC4067}");
inline constexpr GUID kLoggingConsumer = Identifier("{571B8FF2-01F2-4051-8CB9-B978E6374725}");
inline constexpr GUID kMetadataConsumer = Identifier("{A70EB621-6D2E-4D27-84EC-187F3E5F67E7}");
inline constexpr GUID kLoggingFileInfo = Identifier("{FD451527-45F0-4FC1-8773-7FF02A1AD97D}");
inline constexpr GUID kLoggingRestorePoints = Identifier("{E3DE6B91-FAD7-4BEC-89D7-0334E73952AF}");
inline constexpr GUID kLoggingOptions = Identifier("{C5495CDE-5960-4B61-B4DA-CCB7F8C90625}");
inline constexpr GUID kLoggingMetadata = Identifier("{2F2E5A9A-6396-44C1-8C57-C82370DB934E}");
inline constexpr GUID kLoggingSeek = Identifier("{78D2D737-AE48-4F81-AB63-611DF2802662}");
inline constexpr GUID kLoggingCommentAttributes = Identifier("{0DC8029A-A9E4-4290-B653-84C59BEC866F}");
inline constexpr GUID kSynchronizeEvent = Identifier("{00000032-0000-0000-C000-000000000046}");

}  // namespace independent

// The interfaces carry the names they are described with, at global scope:
// a sanitizer that checks the dynamic type behind each call compares the
// interface's name with the bases of the object it reaches.

// The calendar time object: after the IUnknown slots, a get and a set per
// SYSTEMTIME field in field order. A get takes a pointer to a 16-bit value;
// a set takes the value as a 32-bit argument.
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

// What the log file object offers a provider: messages (type, kind, a wide
// text or null) and events (a code), asked for under kLoggingConsumer.
struct ILoggingConsumer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ConsumeMessage(DWORD type, DWORD kind, const WCHAR* text) = 0;  // 3
};
struct ILoggingConsumer2 : ILoggingConsumer {
    virtual HRESULT STDMETHODCALLTYPE ConsumeEvent(DWORD code) = 0;  // 4
};

// Handed to EnumMetadata: the bytes, the size, the kind and where the
// go-on flag goes.
struct IMetadataConsumer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ConsumeMetadata(const BYTE* bytes, DWORD size, DWORD kind, BOOL* goOn) = 0;  // 3
};

// File properties. The application getters deliver a byte, the setters get
// 32-bit values. The time setter receives the time object's interface; the
// two time getters receive the address of the variable holding it.
struct ILoggingFileInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetConsumer(IUnknown* primaryView) = 0;           // 3
    virtual HRESULT STDMETHODCALLTYPE GetApplicationId(BYTE* value) = 0;                // 4
    virtual HRESULT STDMETHODCALLTYPE SetApplicationId(DWORD value) = 0;                // 5
    virtual HRESULT STDMETHODCALLTYPE GetApplicationMajor(BYTE* value) = 0;             // 6
    virtual HRESULT STDMETHODCALLTYPE SetApplicationMajor(DWORD value) = 0;             // 7
    virtual HRESULT STDMETHODCALLTYPE GetApplicationMinor(BYTE* value) = 0;             // 8
    virtual HRESULT STDMETHODCALLTYPE SetApplicationMinor(DWORD value) = 0;             // 9
    virtual HRESULT STDMETHODCALLTYPE GetApplicationBuild(BYTE* value) = 0;             // 10
    virtual HRESULT STDMETHODCALLTYPE SetApplicationBuild(DWORD value) = 0;             // 11
    virtual HRESULT STDMETHODCALLTYPE SetCompressionLevel(DWORD level) = 0;             // 12
    virtual HRESULT STDMETHODCALLTYPE GetObjectCount(DWORD* count) = 0;                 // 13
    virtual HRESULT STDMETHODCALLTYPE SetMeasurementStartTime(ILoggingSystemTime* time) = 0;    // 14
    virtual HRESULT STDMETHODCALLTYPE GetMeasurementStartTime(ILoggingSystemTime** time) = 0;   // 15
    virtual HRESULT STDMETHODCALLTYPE GetLastObjectTime(ILoggingSystemTime** time) = 0;         // 16
};

// Restore points: set (index out), move (index), clear.
struct ILoggingRestorePoints : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetRestorePoint(DWORD* index) = 0;     // 3
    virtual HRESULT STDMETHODCALLTYPE MoveToRestorePoint(DWORD index) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE ClearRestorePoints() = 0;            // 5
};

// Options: section and name as BSTR first; a 32-bit signed integer, a BSTR
// or a VARIANT passed by value to the setters, pointers to them to the
// getters.
struct ILoggingOptions : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetIntOption(BSTR section, BSTR name, int32_t value) = 0;     // 3
    virtual HRESULT STDMETHODCALLTYPE SetStringOption(BSTR section, BSTR name, BSTR value) = 0;     // 4
    virtual HRESULT STDMETHODCALLTYPE SetVariantOption(BSTR section, BSTR name, VARIANT value) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE GetIntOption(BSTR section, BSTR name, int32_t* value) = 0;    // 6
    virtual HRESULT STDMETHODCALLTYPE GetStringOption(BSTR section, BSTR name, BSTR* value) = 0;    // 7
    virtual HRESULT STDMETHODCALLTYPE GetVariantOption(BSTR section, BSTR name, VARIANT* value) = 0;  // 8
};

// Metadata records: written as bytes, size and kind; enumerated through the
// log file object's metadata consumer.
struct ILoggingMetadata : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE WriteMetadata(const BYTE* bytes, DWORD size, DWORD kind) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE EnumMetadata(IMetadataConsumer* consumer) = 0;             // 4
};

// Seeking: slots 3 to 16 are the provider's own; 17 takes the target as a
// VARIANT of type VT_UI8 by value, 18 delivers the objects before the
// reached position.
struct ILoggingSeek : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Own3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own9() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own10() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own11() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own12() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own13() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own14() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own15() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own16() = 0;
    virtual HRESULT STDMETHODCALLTYPE SeekTime(VARIANT target) = 0;      // 17
    virtual HRESULT STDMETHODCALLTYPE GetObjectsRead(DWORD* count) = 0;  // 18
};

// Comment attributes: slots 3 to 8 are the provider's own; 9 lists the
// names of a section as a one-dimensional SAFEARRAY of BSTR in a VARIANT.
struct ILoggingCommentAttributes : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Own3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Own8() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeNames(BSTR section, VARIANT* names) = 0;  // 9
};


#endif
