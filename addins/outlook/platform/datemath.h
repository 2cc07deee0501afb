#pragma once
#include "platform/mailtypes.h"

#include <cstdint>
#include <ctime>

namespace wexmar {

// Calendar arithmetic on the proleptic Gregorian calendar, without any zone:
// seconds since 1970, automation dates (days since 30 December 1899, time of
// day as the fraction), file times and date fields convert into each other.
class DateMath
{
public:
    static int64_t daysFromCivil(int year, int month, int day);
    static void civilFromDays(int64_t days, int& year, int& month, int& day);
    // 0 Sunday ... 6 Saturday.
    static int weekdayOfDays(int64_t days);
    static int daysInMonth(int year, int month);

    static double oleFromSeconds(int64_t seconds);
    // Rounded to the nearest second.
    static int64_t secondsFromOle(double date);
    static int64_t secondsFromFileTime(FileTime time);
    static FileTime fileTimeFromSeconds(int64_t seconds);
    static SystemTime systemTimeFromSeconds(int64_t seconds);
    static int64_t secondsFromSystemTime(const SystemTime& time);
    // The C library's fields of a time; daylight saving left undetermined.
    static std::tm tmFromSeconds(int64_t seconds);

    // Fields of an automation date.
    static void split(double date, int& year, int& month, int& day, int& hour, int& minute, int& second);
    // The date at midnight; a day beyond the month's end runs into the next.
    static double oleDate(int year, int month, int day);
    // The date of an automation date at midnight.
    static double midnight(double date);
    // 1 Sunday ... 7 Saturday.
    static int weekday(double date);
};

}
