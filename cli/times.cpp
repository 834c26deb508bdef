/*
 * Converts object times to nanoseconds and formats times as text, without shared state.
 */
#include "times.h"

#include <cstdio>

namespace orvek::cli {

std::optional<uint64_t> TimestampNanos(uint16_t headerSize, uint32_t flags, uint64_t timestamp) {
    if (headerSize != 32 && headerSize != 40) return std::nullopt;
    // The 10 µs bit wins when both are set, as everywhere in the library.
    if (flags & KT_TIME_UNIT_10_MICROS) return timestamp * 10000u;
    // The value is already in nanoseconds; with the 10 µs unit above, 5 becomes 50000.
    if (flags & KT_TIME_UNIT_NANOS) return timestamp;
    return std::nullopt;
}

std::string FormatSeconds(uint64_t nanos) {
    char text[40];
    // The remainder is padded to nine digits, so 1000000005 gives "1.000000005" and not "1.5".
    std::snprintf(text, sizeof text, "%llu.%09llu", static_cast<unsigned long long>(nanos / 1000000000u),
                  static_cast<unsigned long long>(nanos % 1000000000u));
    return text;
}

std::string FormatSystemTime(const SYSTEMTIME& t) {
    // The day of the week is not tested, as it is not printed either.
    if (t.wYear == 0 && t.wMonth == 0 && t.wDay == 0 && t.wHour == 0 && t.wMinute == 0 && t.wSecond == 0 &&
        t.wMilliseconds == 0)
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

}  // namespace orvek::cli
