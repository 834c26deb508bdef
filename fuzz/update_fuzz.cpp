// The update close walks and rewrites the end of a file it did not write:
// arbitrary bytes opened for update, with one changed comment attribute,
// must close without reading or writing outside a buffer.
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvek::fuzz::OpenedBytes file(std::vector<uint8_t>(data, data + size), KT_ACCESS_UPDATE);
    if (!file.Valid()) return 0;
    const WCHAR name[] = {'N', 'o', 't', 'e', 0};
    const WCHAR value[] = {'x', 0};
    KTSetCommentAttributeString(file.Handle(), name, value);
    DWORD count = 0;
    KTGetNumCommentAttributes(file.Handle(), &count);
    file.Close();
    return 0;
}
