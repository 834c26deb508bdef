// Object times and calendar times as the tool prints them.
#ifndef ORVEK_CLI_TIMES_H
#define ORVEK_CLI_TIMES_H

#include <cstdint>
#include <optional>
#include <string>

#include "orvek/orvek.h"

namespace orvek::cli {

// The header time in nanoseconds by the unit bits of flags; none when the
// header carries no time (16-byte headers) or gives no unit.
std::optional<uint64_t> TimestampNanos(uint16_t headerSize, uint32_t flags, uint64_t timestamp);

// Seconds with nine decimals, e.g. "12.500000000".
std::string FormatSeconds(uint64_t nanos);

// "2026-12-22T09:30:00.000", or "" for an all-zero time.
std::string FormatSystemTime(const SYSTEMTIME& time);

}  // namespace orvek::cli

#endif
