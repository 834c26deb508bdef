// orvek: writing and reading binary measurement log files.
//
// A host opens a log file with one of the KTCreateFile* functions, receives an
// opaque handle and passes it to every other function. All functions return
// 1 for success and 0 for failure, except the create functions, which return
// the handle or INVALID_HANDLE_VALUE. An invalid handle or a missing required
// pointer gives 0 at once and changes nothing.
//
// Calls on one handle must come from one thread at a time; different handles
// are independent.
//
// The header compiles as C99 (and later) and as C++, with the same layouts.
// C sees the callback objects as incomplete types and passes null for them.
#ifndef ORVEK_ORVEK_H
#define ORVEK_ORVEK_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#include "orvek/compat.h"
#include "orvek/wintypes.h"

#if defined(_WIN32)
#define KTAPI __stdcall
#define KTCALLBACK __cdecl
#else
#define KTAPI
#define KTCALLBACK
#endif

// Access values of the create functions (the Windows generic rights).
#define KT_ACCESS_READ 0x80000000u    // read an existing file
#define KT_ACCESS_WRITE 0x40000000u   // create (or empty) a file and write it
#define KT_ACCESS_UPDATE 0xC0000000u  // open an existing file to change its comments

// Bits of ObjectHeader32::flags that give the unit of the timestamp.
#define KT_TIME_UNIT_10_MICROS 0x1u
#define KT_TIME_UNIT_NANOS 0x2u

// Flags of KTFlushFileBuffers.
#define KT_FLUSH_CONTAINER 0x1u  // write what the write cache holds as a container
#define KT_FLUSH_COMMIT 0x2u     // commit the stream

// Option bits of KTSetWriteOptions.
#define KT_WRITE_COMMIT_EACH_OBJECT 0x1u

#define KT_OBJECT_SIGNATURE 0x4A424F4Cu  // "LOBJ"

// The 16-byte base header that starts every object, in the file and in the
// host's structures.
typedef struct ObjectHeader {
    uint32_t signature;  // "LOBJ"
    uint16_t headerSize;  // 16, 32 or 40
    uint16_t headerVersion;  // 1
    uint32_t objectSize;  // the whole object, header included, padding excluded
    uint32_t objectType;
} ObjectHeader;

// The 32-byte header of objects that carry a time.
typedef struct ObjectHeader32 {
    uint32_t signature;
    uint16_t headerSize;
    uint16_t headerVersion;
    uint32_t objectSize;
    uint32_t objectType;
    uint32_t flags;  // KT_TIME_UNIT_* bits; the others are carried through
    uint16_t storedBodySize;
    uint16_t objectVersion;
    uint64_t timestamp;  // relative to the measurement start, unit from flags
} ObjectHeader32;

// The 40-byte header: eight further bytes the library carries through.
typedef struct ObjectHeader40 {
    uint32_t signature;
    uint16_t headerSize;
    uint16_t headerVersion;
    uint32_t objectSize;
    uint32_t objectType;
    uint32_t flags;
    uint16_t storedBodySize;
    uint16_t objectVersion;
    uint64_t timestamp;
    uint8_t reserved[8];
} ObjectHeader40;

// The record of KTGetFileStatistics. The caller sets `size` to the number of
// bytes it provides; a smaller record receives a prefix.
typedef struct FileStatistics {
    uint32_t size;
    uint8_t applicationId;
    uint8_t applicationMajor;
    uint8_t applicationMinor;
    uint8_t applicationBuild;
    uint64_t fileSize;
    uint64_t uncompressedSize;
    uint32_t objectCount;
    uint32_t objectsRead;
    SYSTEMTIME measurementStartTime;
    SYSTEMTIME lastObjectTime;
    uint8_t reserved[72];
} FileStatistics;

ORVEK_STATIC_ASSERT(sizeof(ObjectHeader) == 16, "base object header is 16 bytes");
ORVEK_STATIC_ASSERT(sizeof(ObjectHeader32) == 32, "object header is 32 bytes");
ORVEK_STATIC_ASSERT(sizeof(ObjectHeader40) == 40, "long object header is 40 bytes");
ORVEK_STATIC_ASSERT(offsetof(ObjectHeader32, timestamp) == 24, "timestamp at 24");
ORVEK_STATIC_ASSERT(sizeof(FileStatistics) == 136, "FileStatistics is 136 bytes");
ORVEK_STATIC_ASSERT(offsetof(FileStatistics, fileSize) == 8, "fileSize at 8");
ORVEK_STATIC_ASSERT(offsetof(FileStatistics, objectsRead) == 28, "objectsRead at 28");
ORVEK_STATIC_ASSERT(offsetof(FileStatistics, measurementStartTime) == 32, "start time at 32");
ORVEK_STATIC_ASSERT(offsetof(FileStatistics, lastObjectTime) == 48, "last time at 48");
ORVEK_STATIC_ASSERT(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is 16 bytes");

// The host's callback object for messages (type 0..3, kind 0..2, ANSI text
// valid only during the call, or null) and, from a storage provider, events.
// Plain abstract classes: no IUnknown, no reference counting, not owned.
#ifdef __cplusplus
class IKTCallback {
public:
    virtual void OnMessage(uint32_t type, uint32_t kind, const char* text) = 0;
};

class IKTCallback2 : public IKTCallback {
public:
    virtual void OnEvent(HANDLE file, uint32_t code) = 0;
};
#else
typedef struct IKTCallback IKTCallback;
typedef struct IKTCallback2 IKTCallback2;
#endif

ORVEK_EXTERN_C_BEGIN

// The host functions are C functions, also when a C++ host defines them.
// Progress function of KTSeekTime: a nonzero result stops the seek.
typedef int(KTCALLBACK* KTSeekProgressCallback)(void* userData, float progress);
// Record function of KTEnumMetadata: nonzero goes on with the next record.
typedef int(KTCALLBACK* KTMetadataCallback)(const void* data, DWORD size, BYTE kind, void* userData);

// ---- opening and closing
// access is KT_ACCESS_READ, KT_ACCESS_WRITE or KT_ACCESS_UPDATE. A null or
// empty provider opens the named disk file; the reserved text is not read.
// The callback object is borrowed, not owned. Narrow texts are in the ANSI
// code page (UTF-8 on POSIX).
HANDLE KTAPI KTCreateFile(LPCSTR fileName, DWORD access);
HANDLE KTAPI KTCreateFileW(LPCWSTR fileName, DWORD access);
HANDLE KTAPI KTCreateFileEx(LPCSTR fileName, DWORD access, LPCSTR provider, LPCSTR reserved);
HANDLE KTAPI KTCreateFileExW(LPCWSTR fileName, DWORD access, LPCWSTR provider, LPCWSTR reserved);
HANDLE KTAPI KTCreateFileEx2(LPCSTR fileName, DWORD access, LPCSTR provider, LPCSTR reserved,
                             IKTCallback* callback);
HANDLE KTAPI KTCreateFileEx2W(LPCWSTR fileName, DWORD access, LPCWSTR provider, LPCWSTR reserved,
                              IKTCallback* callback);
// Finishes a written file (last container, index and comment regions, final
// statistics block) and releases the handle. A 0 from a written file whose
// stream could not report its position leaves the handle open for another
// try; every other result releases it.
BOOL KTAPI KTCloseHandle(HANDLE file);

// ---- writing (KT_ACCESS_WRITE handles only; the others refuse with 0 and
// change nothing)
// The object starts with its header; objectSize counts the whole object.
BOOL KTAPI KTWriteObject(HANDLE file, ObjectHeader* object);
// KT_FLUSH_CONTAINER and/or KT_FLUSH_COMMIT; other bits give 0. Handles
// that do not write do nothing: 0 for any bit, 1 for none.
BOOL KTAPI KTFlushFileBuffers(HANDLE file, DWORD flags);
// Level 0 stores containers, 1 to 9 are zlib levels (larger values mean 9).
BOOL KTAPI KTSetWriteOptions(HANDLE file, DWORD compressionLevel, DWORD options);

BOOL KTAPI KTSetApplication(HANDLE file, DWORD applicationId, DWORD major, DWORD minor, DWORD build);
BOOL KTAPI KTSetMeasurementStartTime(HANDLE file, const SYSTEMTIME* startTime);
BOOL KTAPI KTGetFileStatistics(HANDLE file, FileStatistics* statistics);
BOOL KTAPI KTGetFileStatisticsEx(HANDLE file, FileStatistics* statistics);

// ---- reading, in stored order
// Peek fills the base header of the next object (0 at the end); follow it
// with exactly one read or skip of that object, passing the peeked header.
// Objects with variable-length members own memory until KTFreeObject.
BOOL KTAPI KTPeekObject(HANDLE file, ObjectHeader* header);
BOOL KTAPI KTReadObject(HANDLE file, ObjectHeader* object);
BOOL KTAPI KTReadObjectSecure(HANDLE file, ObjectHeader* object, size_t size);
BOOL KTAPI KTSkipObject(HANDLE file, ObjectHeader* header);
BOOL KTAPI KTFreeObject(HANDLE file, ObjectHeader* object);

BOOL KTAPI KTSeekTime(HANDLE file, ULONGLONG time, void* userData, KTSeekProgressCallback progress,
                      WORD intervalMilliseconds);
BOOL KTAPI KTSetRestorePoint(HANDLE file, DWORD* index);
BOOL KTAPI KTMoveToRestorePoint(HANDLE file, DWORD index);
BOOL KTAPI KTClearAllRestorePoints(HANDLE file);

BOOL KTAPI KTWriteMetadata(HANDLE file, const void* data, DWORD size, DWORD kind);
BOOL KTAPI KTEnumMetadata(HANDLE file, KTMetadataCallback callback, void* userData);

BOOL KTAPI KTGetNumCommentAttributes(HANDLE file, DWORD* count);
BOOL KTAPI KTGetCommentAttributeName(HANDLE file, DWORD index, LPWSTR buffer, DWORD* bufferBytes);
BOOL KTAPI KTGetCommentAttributeString(HANDLE file, LPCWSTR name, LPWSTR buffer, DWORD* bufferBytes);
BOOL KTAPI KTSetCommentAttributeString(HANDLE file, LPCWSTR name, LPCWSTR value);

BOOL KTAPI KTSetNotificationEvent(HANDLE file, HANDLE event);

BOOL KTAPI KTGetProviderOptionInt(HANDLE file, LPCSTR section, LPCSTR name, int* value);
BOOL KTAPI KTGetProviderOptionStr(HANDLE file, LPCSTR section, LPCSTR name, LPSTR buffer, int bufferSize);
BOOL KTAPI KTGetProviderOptionVar(HANDLE file, LPCSTR section, LPCSTR name, VARIANT* value);
BOOL KTAPI KTSetProviderOptionInt(HANDLE file, LPCSTR section, LPCSTR name, int value);
BOOL KTAPI KTSetProviderOptionStr(HANDLE file, LPCSTR section, LPCSTR name, LPCSTR value);
BOOL KTAPI KTSetProviderOptionVar(HANDLE file, LPCSTR section, LPCSTR name, const VARIANT* value);

ORVEK_EXTERN_C_END

#endif
