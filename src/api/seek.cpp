// The exports of time seeking and restore points.
#include "api/export.h"

using orvek::YKTFile;
using orvek::api::WithFile;

extern "C" {

// userData stands before progress, the order SeekTimeInternal takes too; keep both lists in step.
KT_EXPORT BOOL KTAPI KTSeekTime(HANDLE handle, ULONGLONG time, void* userData, KTSeekProgressCallback progress,
                                WORD progressInterval) {
    return WithFile(handle, [&](YKTFile& file) { return file.SeekTimeInternal(time, userData, progress, progressInterval); });
}

KT_EXPORT BOOL KTAPI KTSetRestorePoint(HANDLE handle, DWORD* index) {
    // The null test comes first, so a call without a place for the index sets no point that the
    // host could not name afterwards.
    return WithFile(handle, [&](YKTFile& file) -> BOOL { return index != nullptr && file.SetRestorePoint(index); });
}

KT_EXPORT BOOL KTAPI KTMoveToRestorePoint(HANDLE handle, DWORD index) {
    // The index gets no range test here.
    return WithFile(handle, [&](YKTFile& file) { return file.MoveToRestorePoint(index); });
}

KT_EXPORT BOOL KTAPI KTClearAllRestorePoints(HANDLE handle) {
    return WithFile(handle, [&](YKTFile& file) { return file.ClearAllRestorePoints(); });
}

}  // extern "C"
