/*
 * Moves a file's reader to a time given in nanoseconds.
 */
#include "extras.h"

namespace orvek::cli {

bool SeekTime(LogFile& file, uint64_t nanos) {
    return KTSeekTime(file.Handle(), nanos, nullptr, nullptr, 0) != 0;
}

}  // namespace orvek::cli
