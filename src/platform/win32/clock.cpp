// The millisecond clock for intervals: the performance counter does not jump
// when the wall clock is set, and unlike GetTickCount it does not wrap.
#include "platform/platform.h"

namespace orvek::platform {

uint64_t MonotonicMilliseconds() {
    // The frequency is fixed at boot; it cannot fail from Windows XP on.
    static const uint64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<uint64_t>(value.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
    // Whole seconds first, so that the product cannot overflow.
    return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

}  // namespace orvek::platform
