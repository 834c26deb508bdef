// The exports of writing and reading objects.
#include "api/export.h"
#include "io/read_hot_path.h"
#include "io/write_hot_path.h"

using orvek::YKTFile;
using orvek::api::WithFile;

extern "C" {

KT_EXPORT BOOL KTAPI KTWriteObject(HANDLE handle, ObjectHeader* object) {
    return WithFile(handle, [&](YKTFile& file) -> BOOL {
        // Only a file opened for writing takes objects: a reader's stream
        // cannot take them, and an update handle would put containers over
        // the existing data.
        if (object == nullptr || file.Access() != orvek::kAccessWrite) return 0;
        // WriteInContainer returns false only with nothing written, so falling through to
        // WriteObjectInternal cannot store the object twice.
        return file.WriteInContainer(object) || file.WriteObjectInternal(object, true) != 0;
    });
}

KT_EXPORT BOOL KTAPI KTFlushFileBuffers(HANDLE handle, DWORD flags) {
    return WithFile(handle, [&](YKTFile& file) -> BOOL {
        // Only bits 0 and 1 are accepted: flags 3 passes, while 5 leaves 4 after the mask and
        // returns 0 before anything is flushed.
        if ((flags & ~3u) != 0) return 0;
        return file.FlushFileBuffers(flags);
    });
}

KT_EXPORT BOOL KTAPI KTSetWriteOptions(HANDLE handle, DWORD level, DWORD options) {
    return WithFile(handle, [&](YKTFile& file) { return file.SetWriteOptions(level, options); });
}

KT_EXPORT BOOL KTAPI KTPeekObject(HANDLE handle, ObjectHeader* header) {
    return WithFile(handle, [&](YKTFile& file) -> BOOL {
        if (header == nullptr) return 0;
        int peeked;
        // The shortcut's return value says whether it dealt with the peek; the outcome itself is
        // in peeked, which is read only then. A handled peek that failed therefore returns 0
        // without PeekObject being tried.
        return file.PeekObjectInPayload(header, peeked) ? peeked : file.PeekObject(header);
    });
}

KT_EXPORT BOOL KTAPI KTReadObject(HANDLE handle, ObjectHeader* object) {
    return WithFile(handle, [&](YKTFile& file) -> BOOL {
        return object != nullptr && (file.ReadFromPayload(object) || file.ReadObject(object));
    });
}

KT_EXPORT BOOL KTAPI KTReadObjectSecure(HANDLE handle, ObjectHeader* object, size_t size) {
    return WithFile(handle,
                    [&](YKTFile& file) -> BOOL { return object != nullptr && file.ReadObjectSecure(object, size); });
}

KT_EXPORT BOOL KTAPI KTSkipObject(HANDLE handle, ObjectHeader* header) {
    return WithFile(handle, [&](YKTFile& file) -> BOOL { return header != nullptr && file.SkipObject(header); });
}

KT_EXPORT BOOL KTAPI KTFreeObject(HANDLE handle, ObjectHeader* object) {
    // Member memory can be the file's own scratch block, which goes with the file object, so free
    // an object through the handle that read it, before closing.
    return WithFile(handle, [&](YKTFile& file) -> BOOL { return object != nullptr && file.FreeObject(object); });
}

}  // extern "C"
