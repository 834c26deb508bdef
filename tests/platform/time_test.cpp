// SystemTimeToFileTime and FileTimeToSystemTime: the calendar, the checks
// going in and the day of week coming out. These hold for the Windows
// functions as well.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"
#include "support.h"

namespace {

// Pins both directions of the conversion between calendar fields and a FILETIME, a count of 100 ns
// ticks since the start of 1601. One table of known times serves both directions, and a second one
// holds fields that must be refused. Between them stand the limits: this constant is the first
// tick count with the top bit set, which is negative as a signed 64-bit value and must be
// rejected.
constexpr uint64_t kFirstNegative = uint64_t{1} << 63;

FILETIME FileTimeOf(uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
uint64_t TicksOf(const FILETIME& time) { return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime; }

// Fields in SYSTEMTIME order except the day of week, which comes last.
SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
                WORD milliseconds = 0, WORD dayOfWeek = 0) {
    // SYSTEMTIME keeps the day of week between month and day. Both are WORD, so swapping them here
    // would still compile.
    return SYSTEMTIME{year, month, dayOfWeek, day, hour, minute, second, milliseconds};
}

struct KnownTime {
    const char* name;
    // Its day of week stays 0; the true one is in dayOfWeek below.
    SYSTEMTIME time;
    uint64_t ticks;
    WORD dayOfWeek;  // 0 is Sunday
};

// UnixEpoch shows how a row is derived: 369 years with 89 leap days are 134774 days, times
// 864000000000 ticks a day. 1601 began on a Monday, and 134774 % 7 = 3 days later in the week is
// Thursday, 4.
const KnownTime kKnownTimes[] = {
    {"Epoch", Time(1601, 1, 1), 0, 1},
    {"UnixEpoch", Time(1970, 1, 1), 116444736000000000, 4},
    {"NewYear2000", Time(2000, 1, 1), 125911584000000000, 6},
    {"LeapDayOf400", Time(2000, 2, 29), 125962560000000000, 2},
    {"LastDayOf400Years", Time(2000, 12, 31, 23, 59, 59, 999), 126227807999990000, 0},
    {"DayAfterNonLeapCentury", Time(1900, 3, 1), 94405824000000000, 4},
    {"LeapDay2024", Time(2024, 2, 29), 133536384000000000, 4},
    {"LastDayOfLeapYear", Time(2024, 12, 31), 133800768000000000, 2},
    {"EveryField", Time(2026, 12, 22, 12, 34, 56, 789), 134424164967890000, 2},
};

TEST(SystemTimeToFileTime, ConvertsKnownTimesIgnoringDayOfWeek) {
    for (const KnownTime& known : kKnownTimes) {
        SCOPED_TRACE(known.name);
        SYSTEMTIME in = known.time;
        // No row falls on a Friday, so 5 is wrong for each of them.
        in.wDayOfWeek = 5;  // wrong on purpose
        // Both halves start nonzero, so the Epoch row, whose ticks are 0, passes only if both are
        // written.
        FILETIME out{0xDEAD, 0xBEEF};
        ASSERT_TRUE(SystemTimeToFileTime(&in, &out));
        EXPECT_EQ(TicksOf(out), known.ticks);
    }
}

TEST(FileTimeToSystemTime, ConvertsKnownTimesWithDayOfWeek) {
    for (const KnownTime& known : kKnownTimes) {
        SCOPED_TRACE(known.name);
        const FILETIME in = FileTimeOf(known.ticks);
        SYSTEMTIME out{};
        ASSERT_TRUE(FileTimeToSystemTime(&in, &out));
        const SYSTEMTIME& t = known.time;
        EXPECT_EQ(out.wYear, t.wYear);
        EXPECT_EQ(out.wMonth, t.wMonth);
        EXPECT_EQ(out.wDay, t.wDay);
        EXPECT_EQ(out.wHour, t.wHour);
        EXPECT_EQ(out.wMinute, t.wMinute);
        EXPECT_EQ(out.wSecond, t.wSecond);
        EXPECT_EQ(out.wMilliseconds, t.wMilliseconds);
        EXPECT_EQ(out.wDayOfWeek, known.dayOfWeek);
    }
}

TEST(FileTimeToSystemTime, DropsTicksBelowAMillisecond) {
    const FILETIME in = FileTimeOf(125911584000000000 + 12'345'678);  // 1.2345678 s
    SYSTEMTIME out{};
    ASSERT_TRUE(FileTimeToSystemTime(&in, &out));
    EXPECT_EQ(out.wSecond, 1);
    // 12345678 ticks are 1234.5678 ms; rounding instead of cutting would give 235.
    EXPECT_EQ(out.wMilliseconds, 234);
}

TEST(FileTimeToSystemTime, ReachesTheLastPositiveValue) {
    const FILETIME in = FileTimeOf(kFirstNegative - 1);
    SYSTEMTIME out{};
    ASSERT_TRUE(FileTimeToSystemTime(&in, &out));
    // One year beyond what SystemTimeToFileTime accepts, so this time cannot make the way back.
    EXPECT_EQ(out.wYear, 30828);
    EXPECT_EQ(out.wMonth, 9);
    EXPECT_EQ(out.wDay, 14);
    EXPECT_EQ(out.wHour, 2);
    EXPECT_EQ(out.wMinute, 48);
    EXPECT_EQ(out.wSecond, 5);
    EXPECT_EQ(out.wMilliseconds, 477);
    EXPECT_EQ(out.wDayOfWeek, 4);
}

TEST(FileTimeToSystemTime, RejectsNegativeValues) {
    for (const uint64_t ticks : {kFirstNegative, kFirstNegative + 1, ~uint64_t{0}}) {
        SCOPED_TRACE(ticks);
        const FILETIME in = FileTimeOf(ticks);
        SYSTEMTIME out{};
        EXPECT_FALSE(FileTimeToSystemTime(&in, &out));
    }
}

TEST(SystemTimeToFileTime, RoundTripsTheLastValidTime) {
    const SYSTEMTIME last = Time(30827, 12, 31, 23, 59, 59, 999);
    FILETIME fileTime{};
    ASSERT_TRUE(SystemTimeToFileTime(&last, &fileTime));
    // The tick range runs on into September 30828, so the last valid year fits whole below the
    // sign bit.
    EXPECT_LT(TicksOf(fileTime), kFirstNegative);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &back));
    EXPECT_EQ(back.wYear, 30827);
    EXPECT_EQ(back.wMonth, 12);
    EXPECT_EQ(back.wDay, 31);
    EXPECT_EQ(back.wMilliseconds, 999);
}

struct InvalidTime {
    const char* name;
    SYSTEMTIME time;
    bool wineAccepts;  // wine checks no upper year and gives every February 29 days
};

// Apart from AllZero, each row breaks a single rule, mostly by one step past the limit, so a
// missing check shows under its own name. The 1900 row is the counterpart of LeapDayOf400: a
// century is a leap year only when 400 divides it.
const InvalidTime kInvalidTimes[] = {
    {"AllZero", SYSTEMTIME{}, false},
    {"YearBefore1601", Time(1600, 12, 31, 23, 59, 59, 999), false},
    {"YearAfter30827", Time(30828, 1, 1), true},
    {"MonthZero", Time(2024, 0, 1), false},
    {"Month13", Time(2024, 13, 1), false},
    {"DayZero", Time(2024, 1, 0), false},
    {"January32", Time(2024, 1, 32), false},
    {"April31", Time(2024, 4, 31), false},
    {"February30InLeapYear", Time(2024, 2, 30), false},
    {"February29InCommonYear", Time(2023, 2, 29), true},
    {"February29InCentury", Time(1900, 2, 29), true},
    {"Hour24", Time(2024, 1, 1, 24), false},
    {"Minute60", Time(2024, 1, 1, 0, 60), false},
    {"Second60", Time(2024, 1, 1, 0, 0, 60), false},
    {"Millisecond1000", Time(2024, 1, 1, 0, 0, 0, 1000), false},
};

TEST(SystemTimeToFileTime, RejectsEachInvalidField) {
    for (const InvalidTime& invalid : kInvalidTimes) {
        // Only the flagged rows are left out, and only under wine; elsewhere the whole table must
        // be refused.
        if (invalid.wineAccepts && RunsUnderWine()) continue;
        SCOPED_TRACE(invalid.name);
        FILETIME out{};
        EXPECT_FALSE(SystemTimeToFileTime(&invalid.time, &out));
    }
}

}  // namespace
