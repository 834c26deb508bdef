// The Windows types, COM interfaces and OLE automation types that orvek's
// interface is written in, for POSIX builds. Widths follow Windows (LLP64):
// a provider or host compiled against this header on Linux speaks the same
// binary interface as one compiled against the Windows SDK speaks there,
// except that pointers are 64-bit.
//
// The interfaces are C++ classes with only pure virtual functions in their
// COM slot order and no virtual destructor, so that their vtable is the plain
// array of function pointers that a C implementation can also provide.
//
// The types also compile as C99 and later, with the same layouts: C sees
// WCHAR as uint16_t (the type of char16_t in <uchar.h>, so u"" literals fit),
// REFIID as a pointer, and the interfaces as incomplete types.
#ifndef ORVEK_POSIX_WINTYPES_H
#define ORVEK_POSIX_WINTYPES_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <cstring>
#else
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#endif

#include "orvek/compat.h"

// C names these structures without the keyword, as C++ does.
typedef struct GUID GUID;
typedef struct SYSTEMTIME SYSTEMTIME;
typedef struct FILETIME FILETIME;
typedef union LARGE_INTEGER LARGE_INTEGER;
typedef union ULARGE_INTEGER ULARGE_INTEGER;
typedef struct STATSTG STATSTG;
typedef struct SAFEARRAYBOUND SAFEARRAYBOUND;
typedef struct SAFEARRAY SAFEARRAY;
typedef struct VARIANT_RECORD VARIANT_RECORD;
typedef struct VARIANT VARIANT;
// VARIANT needs a pointer to this type in both languages, so the name is introduced here, ahead of
// the C++ class and of the C-only names further down.
typedef struct IUnknown IUnknown;

// Calling conventions only exist on 32-bit Windows.
#define WINAPI
#define STDMETHODCALLTYPE
#define __stdcall
#define __cdecl

// A 32-bit integer, not the one-byte C++ bool, so a BOOL* must never point at a bool: a callee
// storing through it writes four bytes.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint32_t UINT;
// Spelled as int32_t because plain long is 64 bits wide on 64-bit Linux, which would shift the
// structures and signatures below.
typedef int32_t LONG;
typedef int32_t INT;
typedef int32_t HRESULT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint16_t VARTYPE;
// Half the width of BOOL, so pointers to the two are not interchangeable.
typedef int16_t VARIANT_BOOL;
typedef void* HANDLE;
typedef void* HMODULE;
typedef void* HINSTANCE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
#ifdef __cplusplus
// wchar_t is 32 bits on Linux and would not match UTF-16 text. char16_t keeps the 16-bit unit and
// lets u"" literals be passed directly; L"" literals do not fit.
typedef char16_t WCHAR;
#else
typedef uint16_t WCHAR;
#endif
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
// To the compiler this is the same type as LPOLESTR, so it accepts any writable UTF-16 buffer
// here. Automation strings carry more than their characters, such as a length, so they have to
// come from the BSTR allocation functions.
typedef OLECHAR* BSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Going through intptr_t widens -1 to pointer size first, so all 64 bits are set. The value is not
// null, so a null test does not detect it.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

// ---------------------------------------------------------------- HRESULT

#define S_OK ((HRESULT)0)
// A success code with a nonzero value: SUCCEEDED(S_FALSE) is true. Callers for whom only S_OK
// counts as success must compare with S_OK instead.
#define S_FALSE ((HRESULT)1)
// The cast makes the failure codes negative: 0x80004001 becomes -2147467263. Without it the
// literal is an unsigned int and a sign test would take it for a success.
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_ABORT ((HRESULT)0x80004004)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000D)

// Casting the argument matters when the code was kept in a DWORD: 0x80004005 as unsigned is
// greater than zero, but as HRESULT it is negative and correctly counts as a failure.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// ---------------------------------------------------------------- GUID

struct GUID {
    // The fields add up to 4 + 2 + 2 + 8 = 16 bytes without padding. IsEqualGUID depends on that,
    // since it compares raw memory and padding bytes would have undefined contents.
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
// IID and CLSID are aliases, not distinct types, so the comparisons below serve all three, and the
// compiler does not notice a class identifier passed where an interface identifier belongs.
typedef GUID IID;
typedef GUID CLSID;
#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// Being inline, each constant is one object shared by all translation units, so the header needs
// no accompanying source file. This requires C++17.
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// Most of these identifiers share the same last eight bytes and differ only in Data1, so a
// comparison has to cover the whole structure, not just its tail.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_ISynchronizeHandle = {0x00000031, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ISynchronizeEvent = {0x00000032, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
#else
// C has no references, so callers pass the address, as in &iid. The usual ABIs pass a C++
// reference as an address too, which lets one exported function serve both languages.
typedef const GUID* REFGUID;
typedef const GUID* REFIID;
typedef const GUID* REFCLSID;
#endif

// ---------------------------------------------------------------- times

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    // The weekday stands between month and day. A positional initializer such as {2024, 5, 17}
    // therefore puts 17 here and leaves wDay at zero.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

struct FILETIME {
    // Two 32-bit halves need only 4-byte alignment, so do not cast a FILETIME* to a 64-bit integer
    // pointer. Combine them instead: high 1 and low 2 give (1 << 32) | 2 = 4294967298, with the
    // high half widened before the shift.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

union LARGE_INTEGER {
    // The low half comes first, which matches QuadPart only on little-endian machines: -1 reads as
    // LowPart 0xFFFFFFFF and HighPart -1. The halves are reachable only through u here, so shared
    // code must write value.u.LowPart, which the Windows SDK accepts as well.
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

// ---------------------------------------------------------------- storage

enum STREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };
enum STGC { STGC_DEFAULT = 0, STGC_OVERWRITE = 1, STGC_ONLYIFCURRENT = 2 };
// The access modes are values, not independent bits. STGM_READ is zero, so masking with it finds
// nothing, and STGM_READ | STGM_WRITE is 1, which is write-only; reading and writing needs
// STGM_READWRITE.
#define STGM_READ 0x00000000u
#define STGM_WRITE 0x00000001u
#define STGM_READWRITE 0x00000002u
#define STGM_SHARE_EXCLUSIVE 0x00000010u
#define STGM_CREATE 0x00001000u

struct STATSTG {
    // By COM convention Stat allocates this string and the caller frees it. Passing
    // STATFLAG_NONAME asks Stat to leave the name out.
    LPOLESTR pwcsName;
    DWORD type;
    // The 8-byte alignment leaves four bytes of padding after type, so this field starts at offset
    // 16.
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

// By COM convention a list of names ended by a null pointer; no count travels with it.
typedef LPOLESTR* SNB;

#ifdef __cplusplus
// A virtual destructor must not be added here: with the usual Linux C++ ABI it would occupy two
// slots of its own and displace the methods of every derived interface. Objects end through
// Release, never through delete.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : IUnknown {
    // A non-null outer asks for aggregation; a class that does not support it answers
    // CLASS_E_NOAGGREGATION.
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

struct ISequentialStream : IUnknown {
    // Fewer bytes than asked for may arrive without a failure code, for example at the end of the
    // stream, so callers should go by *read and not by the result alone.
    virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) = 0;
};

struct IStream : ISequentialStream {
    // Slot 5, after the three of IUnknown and the two of ISequentialStream. The offset is signed
    // so that it can go backwards: -16 with STREAM_SEEK_END aims 16 bytes before the end.
    virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                             ULARGE_INTEGER* written) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit(DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
    virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IStream** clone) = 0;
};

// Only declared, which is enough for EnumElements to name a pointer to it; calling through that
// pointer takes a full definition.
struct IEnumSTATSTG;

struct IStorage : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1,
                                                   DWORD reserved2, IStream** stream) = 0;
    // The mode is the third argument here but the second in CreateStream.
    virtual HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* name, void* reserved1, DWORD mode,
                                                 DWORD reserved2, IStream** stream) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR* name, DWORD mode, DWORD reserved1,
                                                    DWORD reserved2, IStorage** storage) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode,
                                                  SNB exclude, DWORD reserved, IStorage** storage) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTo(DWORD excludeCount, const IID* exclude, SNB excludeNames,
                                             IStorage* target) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR* name, IStorage* target, const OLECHAR* newName,
                                                    DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit(DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                                                   IEnumSTATSTG** elements) = 0;
    virtual HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR* oldName, const OLECHAR* newName) = 0;
    // The order is created, accessed, modified, whereas STATSTG holds modified, created, accessed.
    // All three share one type, so the compiler does not catch a mix-up.
    virtual HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR* name, const FILETIME* created,
                                                      const FILETIME* accessed, const FILETIME* modified) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStateBits(DWORD bits, DWORD mask) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) = 0;
};

struct ISynchronizeHandle : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetHandle(HANDLE* handle) = 0;
};

// Derives from ISynchronizeHandle, so GetHandle keeps slot 3 and SetEventHandle takes slot 4.
struct ISynchronizeEvent : ISynchronizeHandle {
    virtual HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE* handle) = 0;
};
#else
// C code passes interface pointers on but does not call through them.
typedef IUnknown* LPUNKNOWN;
typedef struct IClassFactory IClassFactory;
typedef struct ISequentialStream ISequentialStream;
typedef struct IStream IStream;
typedef struct IStorage IStorage;
typedef struct ISynchronizeHandle ISynchronizeHandle;
typedef struct ISynchronizeEvent ISynchronizeEvent;
#endif

// ---------------------------------------------------------------- automation
// The layouts of VARIANT and SAFEARRAY; the helper functions that share one
// memory contract between the library and its providers are in
// orvek/posix/oleauto.h, included at the end for C++.

enum VARENUM {
    // The numbers have gaps (9, 14 and 15 are not named here), so they do not suit an unchecked
    // table index.
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    // This and VT_BYREF are flags combined with an element type: an array of BSTR is 0x2000 | 8 =
    // 0x2008, and 0x6008 by reference. Strip both flags before comparing with the plain types.
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

struct SAFEARRAYBOUND {
    ULONG cElements;
    // Valid indices run from lLbound to lLbound + cElements - 1: three elements from bound 1 are
    // 1, 2 and 3. With no elements the upper bound lies one below the lower.
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    // Declared with one entry but allocated with cDims of them. Each further dimension adds 8
    // bytes, so a two-dimensional array needs 40, and copying the structure by value keeps only
    // the first bound.
    SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT_RECORD {
    void* pvRecord;
    void* pRecInfo;
};

struct VARIANT {
    VARTYPE vt;
    // The three reserved words fill bytes 2 to 7, which puts the union at offset 8.
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    ORVEK_NAMELESS union {
        // vt alone tells which member is valid. With VT_ARRAY that is parray, and with VT_ARRAY |
        // VT_BYREF it is pparray, which needs one more dereference.
        LONG lVal;
        ULONGLONG ullVal;
        LONGLONG llVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        SAFEARRAY* parray;
        SAFEARRAY** pparray;
        void* byref;
        VARIANT_RECORD record;  // sizes the union to two pointers, as on Win64
    };
};
typedef VARIANT VARIANTARG;

ORVEK_STATIC_ASSERT(sizeof(GUID) == 16, "GUID is 16 bytes");
ORVEK_STATIC_ASSERT(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is 16 bytes");
ORVEK_STATIC_ASSERT(sizeof(FILETIME) == 8, "FILETIME is 8 bytes");
// 8 bytes of header plus a 16-byte union. With 32-bit pointers the size would be 16, so this check
// also stops builds for such targets.
ORVEK_STATIC_ASSERT(sizeof(VARIANT) == 24, "VARIANT has the Win64 layout");
ORVEK_STATIC_ASSERT(sizeof(SAFEARRAY) == 32, "SAFEARRAY has the Win64 layout");

// The helpers are C++ (the library and the providers use them); C hosts
// only pass these values on.
#ifdef __cplusplus
#include "orvek/posix/oleauto.h"
#endif

#endif
