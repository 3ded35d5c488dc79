/*
 * Converts between FILETIME ticks, calendar fields and POSIX times. Both calendar directions work
 * with whole days and milliseconds within the day, shift the days by kUnixEpochDays and leave the
 * date to DaysFromCivil or CivilFromDays. Null or out-of-range input makes the two calendar
 * functions return FALSE with the output untouched, while FileTimeFromTimespec clamps.
 */
#include "platform/file.h"

#include <cstdint>

namespace {

// 100 ns intervals from 1601-01-01 to 1970-01-01, and days between them.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;
constexpr std::int64_t kUnixEpochDays = 134774;
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerMillisecond = 10000;
constexpr std::int64_t kMillisecondsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the
// era-based algorithms of H. Hinnant's "chrono-compatible low-level date
// algorithms").
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is counted from March, so that a leap day comes last in it; January and February
    // belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // For 1970-01-01, y is 1969, era 4 and yoe 369; the month term is 10, giving doy 306 and doe
    // 135080. Then 4 * 146097 + 135080 - 719468 is 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The three corrections together take out the leap days gathered so far in the era, so that
    // dividing by 365 gives the year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m)
{
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st)
{
    if (!ft || !st) return FALSE;
    const std::uint64_t ticks = mevo::FileTimeValue(*ft);
    if (ticks > 0x7FFFFFFFFFFFFFFFu) return FALSE;  // the platform refuses times with the top bit set
    const auto ms = static_cast<std::int64_t>(ticks) / kTicksPerMillisecond;
    const std::int64_t days = ms / kMillisecondsPerDay;
    const std::int64_t msOfDay = ms % kMillisecondsPerDay;
    std::int64_t year;
    unsigned month, day;
    CivilFromDays(days - kUnixEpochDays, year, month, day);
    st->wYear = static_cast<WORD>(year);
    st->wMonth = static_cast<WORD>(month);
    st->wDay = static_cast<WORD>(day);
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday; Sunday is 0
    // For 3723004 ms these four lines give 1 hour, 2 minutes, 3 seconds and 4 milliseconds.
    st->wHour = static_cast<WORD>(msOfDay / 3600000);
    st->wMinute = static_cast<WORD>(msOfDay / 60000 % 60);
    st->wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
    st->wMilliseconds = static_cast<WORD>(msOfDay % 1000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft)
{
    if (!st || !ft) return FALSE;
    // The month is checked before DaysInMonth uses it as an index. The year limit keeps the tick
    // count computed below within 63 bits. wDayOfWeek is ignored.
    if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
        st->wMilliseconds > 999)
        return FALSE;
    const std::int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kUnixEpochDays;
    const std::int64_t ms = days * kMillisecondsPerDay + st->wHour * 3600000 + st->wMinute * 60000 +
                            st->wSecond * 1000 + st->wMilliseconds;
    *ft = mevo::FileTimeFromValue(static_cast<std::uint64_t>(ms * kTicksPerMillisecond));
    return TRUE;
}

namespace mevo {

FILETIME FileTimeFromTimespec(const timespec& ts)
{
    // Times outside what a FILETIME holds become its earliest or latest value.
    constexpr std::int64_t kFirstSecond = -kUnixEpochTicks / kTicksPerSecond;
    // One second less than fits, which leaves room for the fraction that tv_nsec adds.
    constexpr std::int64_t kLastSecond = (INT64_MAX - kUnixEpochTicks) / kTicksPerSecond - 1;
    if (ts.tv_sec < kFirstSecond) return FileTimeFromValue(0);
    if (ts.tv_sec > kLastSecond) return FileTimeFromValue(INT64_MAX);
    // tv_nsec counts forward even before 1970: -1 s with 500000000 ns is -10000000 + 5000000
    // ticks, half a second before the epoch.
    const std::int64_t ticks = ts.tv_sec * kTicksPerSecond + ts.tv_nsec / 100 + kUnixEpochTicks;
    return FileTimeFromValue(static_cast<std::uint64_t>(ticks));
}

}  // namespace mevo
