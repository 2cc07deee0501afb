#pragma once
#include "platform/mailtypes.h"

namespace wexmar {
namespace testzones {

// A zone of the given bias whose summer time starts and ends on the given
// week days (day 5: the last of the month), each at its own hour.
inline TimeZoneInfo zoneWithSummerTime(int bias, int standardMonth, int standardDay, int standardHour,
                                       int daylightMonth, int daylightDay, int daylightHour)
{
    TimeZoneInfo zone;
    zone.bias = bias;
    zone.daylightBias = -60;
    zone.standardDate.month = standardMonth;
    zone.standardDate.day = standardDay;
    zone.standardDate.hour = standardHour;
    zone.daylightDate.month = daylightMonth;
    zone.daylightDate.day = daylightDay;
    zone.daylightDate.hour = daylightHour;
    return zone;
}

// Summer time from the last Sunday of March 02:00 to the last Sunday of October 03:00.
inline TimeZoneInfo centralEurope() { return zoneWithSummerTime(-60, 10, 5, 3, 3, 5, 2); }

// Summer time from the second Sunday of March to the first Sunday of November, 02:00.
inline TimeZoneInfo newYork() { return zoneWithSummerTime(300, 11, 1, 2, 3, 2, 2); }

}
}
