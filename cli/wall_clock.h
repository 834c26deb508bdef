// Calendar times (SYSTEMTIME, UTC) and microseconds since the Unix epoch,
// the clock of candump traces.
#ifndef ORVEK_CLI_WALL_CLOCK_H
#define ORVEK_CLI_WALL_CLOCK_H

#include <cstdint>
#include <optional>

#include "orvek/orvek.h"

namespace orvek::cli {

// The time to the millisecond a SYSTEMTIME holds (the rest is dropped), with
// its day of the week.
SYSTEMTIME SystemTimeFromMicros(uint64_t micros);

// None for an unset (all-zero) time, a date before 1970 or fields out of
// range.
std::optional<uint64_t> MicrosFromSystemTime(const SYSTEMTIME& time);

}  // namespace orvek::cli

#endif
