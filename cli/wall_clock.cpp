/*
 * Converts between microseconds since the epoch and calendar fields in UTC. Both directions go
 * through a count of whole days, which the two date helpers turn into year, month and day or back,
 * while the time of day is plain division and remainder. The trip through SYSTEMTIME keeps
 * milliseconds only.
 */
#include "wall_clock.h"

namespace orvek::cli {
namespace {

constexpr uint64_t kMicrosPerSecond = 1000000u;
constexpr uint64_t kSecondsPerDay = 86400u;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the
// well-known era-based conversion: 400-year eras of 146097 days, years taken
// to begin in March so that the leap day comes last).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // January and February belong to the year before: 1970-01-01 is counted in 1969, era 4, year
    // 369 of the era.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round down.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // (153 * m + 2) / 5 is the number of days before month m, with March as 0: April gives 31,
    // January 306.
    unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: 146096 gives year 399, where without it the result would be 400.
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

SYSTEMTIME SystemTimeFromMicros(uint64_t micros) {
    uint64_t seconds = micros / kMicrosPerSecond;
    uint64_t days = seconds / kSecondsPerDay;
    uint64_t inDay = seconds % kSecondsPerDay;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(static_cast<int64_t>(days), year, month, day);
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wDayOfWeek = static_cast<WORD>((days + 4) % 7);  // 1970-01-01 was a Thursday
    time.wHour = static_cast<WORD>(inDay / 3600);
    time.wMinute = static_cast<WORD>(inDay / 60 % 60);
    time.wSecond = static_cast<WORD>(inDay % 60);
    // 317190 µs past the second become 317 ms.
    time.wMilliseconds = static_cast<WORD>(micros % kMicrosPerSecond / 1000);
    return time;
}

std::optional<uint64_t> MicrosFromSystemTime(const SYSTEMTIME& t) {
    // An all-zero time already fails on its year. Refusing years before 1970 also keeps days from
    // being negative, which the unsigned cast below relies on.
    if (t.wYear < 1970 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31 || t.wHour > 23 ||
        t.wMinute > 59 || t.wSecond > 59 || t.wMilliseconds > 999)
        return std::nullopt;
    int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
    uint64_t seconds = static_cast<uint64_t>(days) * kSecondsPerDay + t.wHour * 3600u + t.wMinute * 60u + t.wSecond;
    return seconds * kMicrosPerSecond + t.wMilliseconds * 1000u;
}

}  // namespace orvek::cli
