/* A host as a Visual C++ project builds it: compiled in Microsoft mode
   (clang-cl, as C and as C++), linked by lld-link against orvek.lib, run
   against the real orvek.dll. It names every export, so that the loader has
   to resolve each through the import library's names (the 32-bit compiler
   refers to _KTCreateFile@8 and the like), then writes a file and reads it
   back through the structures as this compiler lays them out.

   It needs no C runtime of its own (there is no Microsoft one here): the
   entry point is host_main, and the output goes through kernel32. */
#include "orvek/orvek.h"
#include "orvek/objects.h"
#include "orvek/format.h"
#include "orvek/can.h"
#ifdef __cplusplus
#include "orvek/provider.h"
#endif

/* Every export by name, from the library's export list (host_exports.inc is
   made by the test from it). */
typedef void (*AnyFunction)(void);
#define ORVEK_EXPORT(name) (AnyFunction)name,
static AnyFunction const exported[] = {
#include "host_exports.inc"
};
#undef ORVEK_EXPORT

#define FRAMES 50u
#define FRAME_STEP 10000000u /* 10 ms in nanoseconds */

static HANDLE output;

static void say(const char* text) {
    DWORD length = 0, written = 0;
    while (text[length]) ++length;
    WriteFile(output, text, length, &written, NULL);
}

static void say_number(unsigned long value) {
    char digits[12];
    int at = (int)sizeof digits - 1;
    digits[at] = 0;
    do {
        digits[--at] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value && at > 0);
    say(digits + at);
}

static void fail(const char* what) {
    say("msvc host: ");
    say(what);
    say("\n");
    ExitProcess(1);
}

static void clear(void* memory, unsigned size) {
    volatile unsigned char* bytes = (volatile unsigned char*)memory;
    while (size--) *bytes++ = 0;
}

static int KTCALLBACK count_record(const void* data, DWORD size, BYTE kind, void* user) {
    (void)data;
    if (kind == 7 && size == 5) ++*(unsigned*)user;
    return 1;
}

static void write_file(const WCHAR* path) {
    HANDLE file = KTCreateFileW(path, KT_ACCESS_WRITE);
    unsigned i;
    if (file == INVALID_HANDLE_VALUE) fail("KTCreateFileW refused to create the file");
    if (!KTSetWriteOptions(file, 6, 0)) fail("KTSetWriteOptions failed");
    for (i = 0; i < FRAMES; ++i) {
        KTCanFrame frame;
        clear(&frame, sizeof frame);
        frame.header.signature = KT_OBJECT_SIGNATURE;
        frame.header.headerSize = sizeof(ObjectHeader32);
        frame.header.headerVersion = 1;
        frame.header.objectSize = KT_CAN_FRAME_SIZE;
        frame.header.objectType = KT_CAN_FRAME_TYPE;
        frame.header.flags = KT_TIME_UNIT_NANOS;
        frame.header.timestamp = (ULONGLONG)i * FRAME_STEP;
        frame.channel = 1;
        frame.length = 8;
        frame.id = 0x18DAF110u | KT_CAN_ID_EXTENDED;
        frame.data[0] = (uint8_t)i;
        frame.data[7] = 0xA5;
        if (!KTWriteObject(file, (ObjectHeader*)&frame)) fail("KTWriteObject refused a frame");
    }
    if (!KTWriteMetadata(file, "clang", 5, 7)) fail("KTWriteMetadata failed");
    if (!KTSetCommentAttributeString(file, L"host", L"clang-cl")) fail("KTSetCommentAttributeString failed");
    if (!KTCloseHandle(file)) fail("KTCloseHandle failed after writing");
}

static void read_file(const char* path) {
    HANDLE file = KTCreateFile(path, KT_ACCESS_READ);
    ObjectHeader next;
    FileStatistics statistics;
    WCHAR value[16];
    DWORD value_bytes = sizeof value;
    unsigned frames = 0, records = 0;
    if (file == INVALID_HANDLE_VALUE) fail("KTCreateFile cannot open the file it wrote");
    while (KTPeekObject(file, &next)) {
        KTCanFrame frame;
        if (next.objectType != KT_CAN_FRAME_TYPE || next.objectSize != KT_CAN_FRAME_SIZE) {
            if (!KTSkipObject(file, &next)) fail("KTSkipObject failed");
            continue;
        }
        clear(&frame, sizeof frame);
        frame.header.signature = next.signature;
        frame.header.headerSize = next.headerSize;
        frame.header.headerVersion = next.headerVersion;
        frame.header.objectSize = next.objectSize;
        frame.header.objectType = next.objectType;
        if (!KTReadObject(file, (ObjectHeader*)&frame)) fail("KTReadObject failed");
        if (frame.header.timestamp != (ULONGLONG)frames * FRAME_STEP || frame.data[0] != (uint8_t)frames ||
            frame.data[7] != 0xA5 || frame.id != (0x18DAF110u | KT_CAN_ID_EXTENDED) || frame.channel != 1)
            fail("a frame came back changed");
        ++frames;
    }
    if (frames != FRAMES) fail("not every frame came back");
    clear(&statistics, sizeof statistics);
    statistics.size = sizeof statistics;
    if (!KTGetFileStatistics(file, &statistics)) fail("KTGetFileStatistics failed");
    if (statistics.objectCount < FRAMES || statistics.fileSize == 0) fail("the statistics do not hold the frames");
    if (!KTEnumMetadata(file, count_record, &records) || records != 1) fail("the metadata record is not there");
    if (!KTGetCommentAttributeString(file, L"host", value, &value_bytes) || value[0] != L'c' || value[7] != L'l')
        fail("the comment attribute came back changed");
    if (!KTSeekTime(file, (ULONGLONG)(FRAMES / 2) * FRAME_STEP, NULL, NULL, 0)) fail("KTSeekTime failed");
    if (!KTPeekObject(file, &next) || next.objectType != KT_CAN_FRAME_TYPE) fail("no frame after the seek");
    if (!KTCloseHandle(file)) fail("KTCloseHandle failed after reading");
    say("msvc host: ");
    say_number(frames);
    say(" frames back, ");
    say_number((unsigned long)statistics.objectCount);
    say(" objects counted, ");
    say_number((unsigned long)(sizeof exported / sizeof exported[0]));
    say(" exports resolved\n");
}

#ifdef __cplusplus
extern "C"
#endif
    int
    host_main(void) {
    unsigned i;
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    for (i = 0; i < sizeof exported / sizeof exported[0]; ++i)
        if (!exported[i]) fail("an export did not resolve");
    write_file(L"msvc-host.log");
    read_file("msvc-host.log");
    DeleteFileA("msvc-host.log");
    ExitProcess(0);
}
