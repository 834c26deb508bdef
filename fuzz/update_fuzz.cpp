// The update close walks and rewrites the end of a file it did not write:
// arbitrary bytes opened for update, with one changed comment attribute,
// must close without reading or writing outside a buffer.
#include <cstdint>
#include <vector>

#include "core/kt_file.h"
#include "fakes/memory_stream.h"

using orvek::YKTFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* stream = new orvek::test::MemoryStream(std::vector<uint8_t>(data, data + size));
    stream->AddRef();
    auto* file = new YKTFile();
    file->AddRef();
    file->AttachStream(stream, orvek::kAccessUpdate);
    if (file->InitializeFile()) {
        file->SetCommentsLoaded(true);
        const WCHAR name[] = {'N', 'o', 't', 'e', 0};
        const WCHAR value[] = {'x', 0};
        file->CommentAttributes()[name] = orvek::CommentEntry{value, true};
        file->Close();  // gives up the host's reference
    } else {
        file->Release();
    }
    stream->Release();
    return 0;
}
