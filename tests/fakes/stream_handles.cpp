/*
 * Puts a file object on a caller's stream and takes it down again, turning exceptions into failure
 * results; the stream's reference count shows whether the file still lives.
 */
#include "fakes/stream_handles.h"

#include <new>

#include "core/kt_file.h"

namespace orvek::test {

HANDLE OpenHandleOn(MemoryStream* stream, DWORD access) {
    auto* file = new (std::nothrow) YKTFile();
    if (file == nullptr) return INVALID_HANDLE_VALUE;
    file->AddRef();
    int opened = 0;
    try {
        file->AttachStream(stream, access);
        opened = file->InitializeFile();
    } catch (...) {
        opened = 0;
    }
    if (!opened || !file->RecordHandle()) {
        file->Release();
        return INVALID_HANDLE_VALUE;
    }
    return file->Handle();
}

BOOL CloseHandleFully(HANDLE handle, const MemoryStream* stream) {
    YKTFile* file = YKTFile::FromHandle(handle);
    if (file == nullptr) return 0;
    // What the close export does: no exception leaves it.
    auto close = [file]() -> BOOL {
        try {
            return file->Close();
        } catch (...) {
            return 0;
        }
    };
    BOOL first = close();
    // The stream is asked, not the file, which a finished close may have destroyed; the test
    // against 1 presumes that the caller holds exactly one reference.
    for (int attempt = 0; !first && attempt < 3 && stream->References() > 1; ++attempt)
        if (close()) break;
    if (stream->References() > 1) file->Release();
    return first;
}

}  // namespace orvek::test
