// The exports of the statistics block.
#include "api/export.h"

using orvek::YKTFile;
using orvek::api::WithFile;

extern "C" {

KT_EXPORT BOOL KTAPI KTSetApplication(HANDLE handle, DWORD applicationId, DWORD major, DWORD minor, DWORD build) {
    return WithFile(handle, [&](YKTFile& file) { return file.SetApplication(applicationId, major, minor, build); });
}

// A null startTime is not refused here but handed on, unlike the null statistics pointer in the
// two exports below.
KT_EXPORT BOOL KTAPI KTSetMeasurementStartTime(HANDLE handle, const SYSTEMTIME* startTime) {
    return WithFile(handle, [&](YKTFile& file) { return file.SetMeasurementStartTime(startTime); });
}

KT_EXPORT BOOL KTAPI KTGetFileStatistics(HANDLE handle, FileStatistics* statistics) {
    // The null test short-circuits, so GetFileStatistics is not called without a destination.
    return WithFile(handle,
                    [&](YKTFile& file) -> BOOL { return statistics != nullptr && file.GetFileStatistics(statistics); });
}

// Does exactly what KTGetFileStatistics does, through the same method, so a change to that method
// shows in both exports.
KT_EXPORT BOOL KTAPI KTGetFileStatisticsEx(HANDLE handle, FileStatistics* statistics) {
    return WithFile(handle,
                    [&](YKTFile& file) -> BOOL { return statistics != nullptr && file.GetFileStatistics(statistics); });
}

}  // extern "C"
