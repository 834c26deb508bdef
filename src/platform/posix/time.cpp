// SYSTEMTIME and FILETIME as the Windows kernel converts them: the proleptic
// Gregorian calendar, counted in 100 ns ticks from 1601-01-01 00:00:00.
#include "platform/posix/kernel.h"

#include <cstdint>

namespace {

constexpr uint64_t kTicksPerMillisecond = 10'000;
constexpr uint64_t kTicksPerSecond = 1000 * kTicksPerMillisecond;
constexpr uint64_t kTicksPerDay = 86'400 * kTicksPerSecond;

// Windows takes no later year going in, although a FILETIME reaches into
// 30828 coming out.
constexpr unsigned kFirstYear = 1601;
constexpr unsigned kLastYear = 30827;

// A FILETIME is signed underneath; Windows refuses the negative half.
constexpr uint64_t kFirstInvalidTicks = uint64_t{1} << 63;

// Day lengths of the Gregorian cycles, seen from 1601: the year after a year
// divisible by 400 starts a cycle, so the leap days before a given year of it
// are counted without offsets.
constexpr uint64_t kDaysPer400Years = 146'097;
constexpr uint64_t kDaysPer100Years = 36'524;
constexpr uint64_t kDaysPer4Years = 1'461;
constexpr uint64_t kDaysPerYear = 365;

// 1601-01-01 was a Monday; SYSTEMTIME counts Sunday as 0.
constexpr uint64_t kFirstDayOfWeek = 1;

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValid(const SYSTEMTIME& time) {
    return time.wYear >= kFirstYear && time.wYear <= kLastYear && time.wMonth >= 1 &&
           time.wMonth <= 12 && time.wDay >= 1 && time.wDay <= DaysInMonth(time.wYear, time.wMonth) &&
           time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

uint64_t DaysSinceEpoch(unsigned year, unsigned month, unsigned day) {
    const uint64_t years = year - kFirstYear;
    uint64_t days = years * kDaysPerYear + years / 4 - years / 100 + years / 400;
    for (unsigned m = 1; m < month; ++m) days += DaysInMonth(year, m);
    return days + day - 1;
}

// Splits a day count into year, month and day; the last day of a 400-year
// cycle and of a leap year would otherwise count as the first of the next.
void DateFromDays(uint64_t days, SYSTEMTIME& time) {
    const uint64_t cycles = days / kDaysPer400Years;
    days %= kDaysPer400Years;
    uint64_t centuries = days / kDaysPer100Years;
    if (centuries == 4) centuries = 3;
    days -= centuries * kDaysPer100Years;
    const uint64_t quads = days / kDaysPer4Years;
    days %= kDaysPer4Years;
    uint64_t years = days / kDaysPerYear;
    if (years == 4) years = 3;
    days -= years * kDaysPerYear;

    const unsigned year = static_cast<unsigned>(kFirstYear + cycles * 400 + centuries * 100 + quads * 4 + years);
    unsigned month = 1;
    while (days >= DaysInMonth(year, month)) days -= DaysInMonth(year, month++);
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(days + 1);
}

}  // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
    if (systemTime == nullptr || fileTime == nullptr || !IsValid(*systemTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& t = *systemTime;
    const uint64_t seconds = (uint64_t{t.wHour} * 60 + t.wMinute) * 60 + t.wSecond;
    const uint64_t ticks = DaysSinceEpoch(t.wYear, t.wMonth, t.wDay) * kTicksPerDay + seconds * kTicksPerSecond +
                           t.wMilliseconds * kTicksPerMillisecond;
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    if (fileTime == nullptr || systemTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t ticks = uint64_t{fileTime->dwHighDateTime} << 32 | fileTime->dwLowDateTime;
    if (ticks >= kFirstInvalidTicks) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t days = ticks / kTicksPerDay;
    const uint64_t rest = ticks % kTicksPerDay;
    SYSTEMTIME t{};
    DateFromDays(days, t);
    t.wDayOfWeek = static_cast<WORD>((days + kFirstDayOfWeek) % 7);
    t.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    t.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond) % 60);
    t.wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
    t.wMilliseconds = static_cast<WORD>(rest / kTicksPerMillisecond % 1000);
    *systemTime = t;
    return TRUE;
}
