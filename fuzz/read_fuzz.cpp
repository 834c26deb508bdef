// Damaged files must fail cleanly: arbitrary bytes opened as a log file, and
// every reading export driven on them (see DriveReadingExports).
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvek::fuzz::OpenedBytes file(orvek::fuzz::FileFrom(data, size), KT_ACCESS_READ);
    if (file.Valid()) orvek::fuzz::DriveReadingExports(file.Handle(), static_cast<uint32_t>(size));
    return 0;
}
