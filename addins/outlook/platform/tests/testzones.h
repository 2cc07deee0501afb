#pragma once
#include "platform/mailtypes.h"

namespace wexmar {
namespace testzones {

// Summer time from the last Sunday of March 02:00 to the last Sunday of October 03:00.
inline TimeZoneInfo centralEurope()
{
    TimeZoneInfo zone;
    zone.bias = -60;
    zone.daylightBias = -60;
    zone.standardDate.month = 10;
    zone.standardDate.day = 5;
    zone.standardDate.hour = 3;
    zone.daylightDate.month = 3;
    zone.daylightDate.day = 5;
    zone.daylightDate.hour = 2;
    return zone;
}

// Summer time from the second Sunday of March to the first Sunday of November, 02:00.
inline TimeZoneInfo newYork()
{
    TimeZoneInfo zone;
    zone.bias = 300;
    zone.daylightBias = -60;
    zone.standardDate.month = 11;
    zone.standardDate.day = 1;
    zone.standardDate.hour = 2;
    zone.daylightDate.month = 3;
    zone.daylightDate.day = 2;
    zone.daylightDate.hour = 2;
    return zone;
}

}
}
