/*
 * Converts between seconds since 1970, automation dates, file times and calendar fields by integer
 * arithmetic, with no state. Everything goes through a count of days from 1 January 1970:
 * daysFromCivil and civilFromDays are each other's inverse, and the other conversions add or
 * remove the time of day and the start of their own scale. Automation dates are first rounded to
 * whole seconds, so their fields and midnights come from exact integers.
 */
#include "platform/datemath.h"

#include <cmath>

namespace wexmar {

namespace {
const int64_t kDay = 86400;
// Days from 30 December 1899 to 1 January 1970.
const int64_t kOleEpochDays = 25569;
// Seconds from 1 January 1601 to 1 January 1970.
const int64_t kFileTimeEpoch = 11644473600LL;

// Rounds towards minus infinity where the language's division rounds towards zero, so moments
// before 1970 fall on the right day: floorDiv(-1, 86400) is -1, not 0.
int64_t floorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
}

int64_t DateMath::daysFromCivil(int year, int month, int day)
{
    // Years are counted from March here, so a leap day is the last day of its year and needs no
    // case of its own; January and February belong to the year before.
    const int64_t y = year - (month <= 2);
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 moves the start to 1970. For 1 January 1970: y
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void DateMath::civilFromDays(int64_t days, int& year, int& month, int& day)
{
    days += 719468;
    const int64_t era = floorDiv(days, 146097);
    const int64_t doe = days - era * 146097;
    // The divisions take out the leap days passed so far, so that dividing by 365 cannot run into
    // the next year on a leap day.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

int DateMath::weekdayOfDays(int64_t days)
{
    const int64_t w = (days + 4) % 7;  // 1 January 1970 was a Thursday
    return static_cast<int>(w < 0 ? w + 7 : w);
}

int DateMath::daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return days[month - 1] + (month == 2 && leap ? 1 : 0);
}

double DateMath::oleFromSeconds(int64_t seconds)
{
    return static_cast<double>(seconds) / kDay + kOleEpochDays;
}

int64_t DateMath::secondsFromOle(double date)
{
    // Rounding, not truncating, because a fraction such as 1/3 of a day is inexact and could
    // otherwise lose a second.
    return static_cast<int64_t>(std::llround((date - kOleEpochDays) * kDay));
}

int64_t DateMath::secondsFromFileTime(FileTime time)
{
    return static_cast<int64_t>(time / 10000000ULL) - kFileTimeEpoch;
}

FileTime DateMath::fileTimeFromSeconds(int64_t seconds)
{
    return static_cast<FileTime>(seconds + kFileTimeEpoch) * 10000000ULL;
}

SystemTime DateMath::systemTimeFromSeconds(int64_t seconds)
{
    const int64_t days = floorDiv(seconds, kDay);
    // Always 0 to 86399, also before 1970: -1 second gives day -1 and rest 86399, which is 31
    // December 1969, 23:59:59.
    const int64_t rest = seconds - days * kDay;
    int y, m, d;
    civilFromDays(days, y, m, d);
    SystemTime out;
    out.year = static_cast<uint16_t>(y);
    out.month = static_cast<uint16_t>(m);
    out.day = static_cast<uint16_t>(d);
    out.dayOfWeek = static_cast<uint16_t>(weekdayOfDays(days));
    out.hour = static_cast<uint16_t>(rest / 3600);
    out.minute = static_cast<uint16_t>(rest / 60 % 60);
    out.second = static_cast<uint16_t>(rest % 60);
    return out;
}

int64_t DateMath::secondsFromSystemTime(const SystemTime& time)
{
    return daysFromCivil(time.year, time.month, time.day) * kDay + time.hour * 3600 + time.minute * 60 + time.second;
}

std::tm DateMath::tmFromSeconds(int64_t seconds)
{
    const SystemTime s = systemTimeFromSeconds(seconds);
    std::tm fields{};
    fields.tm_year = s.year - 1900;
    fields.tm_mon = s.month - 1;
    fields.tm_mday = s.day;
    fields.tm_wday = s.dayOfWeek;
    fields.tm_hour = s.hour;
    fields.tm_min = s.minute;
    fields.tm_sec = s.second;
    fields.tm_isdst = -1;
    return fields;
}

void DateMath::split(double date, int& year, int& month, int& day, int& hour, int& minute, int& second)
{
    const SystemTime t = systemTimeFromSeconds(secondsFromOle(date));
    year = t.year;
    month = t.month;
    day = t.day;
    hour = t.hour;
    minute = t.minute;
    second = t.second;
}

double DateMath::oleDate(int year, int month, int day)
{
    return static_cast<double>(daysFromCivil(year, month, 1) + day - 1 + kOleEpochDays);
}

double DateMath::midnight(double date)
{
    // Because of the rounding, a time less than half a second before midnight already counts as
    // the next day.
    return static_cast<double>(floorDiv(secondsFromOle(date), kDay) + kOleEpochDays);
}

int DateMath::weekday(double date)
{
    return weekdayOfDays(floorDiv(secondsFromOle(date), kDay)) + 1;
}

}
