// The millisecond clock for intervals: CLOCK_MONOTONIC does not jump when
// the wall clock is set.
#include "platform/platform.h"

#include <time.h>

namespace orvek::platform {

uint64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1'000'000;
}

}  // namespace orvek::platform
