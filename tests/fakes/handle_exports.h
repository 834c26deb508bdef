// Every export that takes a handle, called with harmless arguments, for the
// tests that check which handles the exports take: a handle they must
// refuse gives 0 from each, before anything behind it is read.
#ifndef ORVEK_TESTS_FAKES_HANDLE_EXPORTS_H
#define ORVEK_TESTS_FAKES_HANDLE_EXPORTS_H

#include <functional>
#include <utility>
#include <vector>

#include "orvek/orvek.h"

namespace orvek::test {

using HandleExport = std::pair<const char*, std::function<BOOL(HANDLE)>>;

// Gives KTEnumMetadata a valid function to call. It reads none of its arguments, and KTCALLBACK
// keeps its calling convention the one the export expects.
inline int KTCALLBACK GoOnWithRecords(const void*, DWORD, BYTE, void*) { return 1; }

// KTCloseHandle comes first: a handle closed before meets the close again
// first, as with a host that retries a close.
inline std::vector<HandleExport> HandleExports() {
    // The arguments are static because the functions returned below run after this one has ended;
    // being static also lets the lambdas use them without a capture. All lists share them, so
    // whatever an accepted call writes is seen by the later calls, and two threads must not run
    // the list at once.
    static ObjectHeader header{};
    static FileStatistics statistics{};
    // The fields run year, month, day of week, day, so this is midnight on 1 January 2026.
    static SYSTEMTIME time{2026, 1, 0, 1, 0, 0, 0, 0};
    static DWORD index = 0;
    static DWORD count = 8;
    // The remaining elements are zero too, so the text is terminated. It serves as attribute name,
    // as value and as output buffer.
    static WCHAR text[4] = {'a', 0};
    static uint8_t record[4] = {1, 2, 3, 4};
    static int number = 0;
    static char narrow[16];
    static VARIANT variant;
    // An assignment rather than an initializer: a static is initialized once, while this puts the
    // size back on every call, whatever an earlier run left in the block.
    statistics.size = sizeof statistics;
    // Makes the variant empty again for each new list; VariantInit does not release what the
    // variant held before.
    VariantInit(&variant);
    // Each entry pairs the export's name, for failure messages, with a call in which only the
    // handle is left open. A new export that takes a handle needs an entry here, or the tests that
    // walk the list will not cover it. Keep KTCloseHandle at the front: a test that needs the
    // close last walks the list in reverse.
    return {
        {"KTCloseHandle", [](HANDLE h) { return KTCloseHandle(h); }},
        {"KTWriteObject", [](HANDLE h) { return KTWriteObject(h, &header); }},
        {"KTFlushFileBuffers", [](HANDLE h) { return KTFlushFileBuffers(h, 0); }},
        {"KTSetWriteOptions", [](HANDLE h) { return KTSetWriteOptions(h, 1, 0); }},
        {"KTSetApplication", [](HANDLE h) { return KTSetApplication(h, 1, 2, 3, 4); }},
        {"KTSetMeasurementStartTime", [](HANDLE h) { return KTSetMeasurementStartTime(h, &time); }},
        {"KTGetFileStatistics", [](HANDLE h) { return KTGetFileStatistics(h, &statistics); }},
        {"KTGetFileStatisticsEx", [](HANDLE h) { return KTGetFileStatisticsEx(h, &statistics); }},
        {"KTPeekObject", [](HANDLE h) { return KTPeekObject(h, &header); }},
        {"KTReadObject", [](HANDLE h) { return KTReadObject(h, &header); }},
        {"KTReadObjectSecure", [](HANDLE h) { return KTReadObjectSecure(h, &header, sizeof header); }},
        {"KTSkipObject", [](HANDLE h) { return KTSkipObject(h, &header); }},
        {"KTFreeObject", [](HANDLE h) { return KTFreeObject(h, &header); }},
        {"KTSeekTime", [](HANDLE h) { return KTSeekTime(h, 0, nullptr, nullptr, 0); }},
        {"KTSetRestorePoint", [](HANDLE h) { return KTSetRestorePoint(h, &index); }},
        {"KTMoveToRestorePoint", [](HANDLE h) { return KTMoveToRestorePoint(h, 0); }},
        {"KTClearAllRestorePoints", [](HANDLE h) { return KTClearAllRestorePoints(h); }},
        {"KTWriteMetadata", [](HANDLE h) { return KTWriteMetadata(h, record, sizeof record, 1); }},
        {"KTEnumMetadata", [](HANDLE h) { return KTEnumMetadata(h, &GoOnWithRecords, nullptr); }},
        {"KTGetNumCommentAttributes", [](HANDLE h) { return KTGetNumCommentAttributes(h, &count); }},
        {"KTGetCommentAttributeName", [](HANDLE h) { return KTGetCommentAttributeName(h, 0, text, &count); }},
        {"KTGetCommentAttributeString", [](HANDLE h) { return KTGetCommentAttributeString(h, text, text, &count); }},
        {"KTSetCommentAttributeString", [](HANDLE h) { return KTSetCommentAttributeString(h, text, text); }},
        {"KTSetNotificationEvent", [](HANDLE h) { return KTSetNotificationEvent(h, nullptr); }},
        {"KTGetProviderOptionInt", [](HANDLE h) { return KTGetProviderOptionInt(h, "s", "n", &number); }},
        {"KTGetProviderOptionStr", [](HANDLE h) { return KTGetProviderOptionStr(h, "s", "n", narrow, sizeof narrow); }},
        {"KTGetProviderOptionVar", [](HANDLE h) { return KTGetProviderOptionVar(h, "s", "n", &variant); }},
        {"KTSetProviderOptionInt", [](HANDLE h) { return KTSetProviderOptionInt(h, "s", "n", 1); }},
        {"KTSetProviderOptionStr", [](HANDLE h) { return KTSetProviderOptionStr(h, "s", "n", "v"); }},
        {"KTSetProviderOptionVar", [](HANDLE h) { return KTSetProviderOptionVar(h, "s", "n", &variant); }},
    };
}

}  // namespace orvek::test

#endif
