/*
 * Converts seconds between UTC and local time, by the given zone's rules when there is one and
 * otherwise through the C library's process zone.
 */
#include "platform/standinclock.h"

#include "platform/datemath.h"
#include "platform/timezonerules.h"

#include <ctime>

namespace wexmar {

StandInClock::StandInClock(int64_t nowUtc, bool hasZone, const TimeZoneInfo& zone)
    : _now(nowUtc), _hasZone(hasZone), _zone(zone)
{
}

int64_t StandInClock::utcToLocal(int64_t utc)
{
    if (_hasZone)
        return TimeZoneRules(_zone).utcToLocal(utc);
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm fields{};
    // A time the library cannot break into fields is returned unshifted.
    if (!::localtime_r(&t, &fields))
        return utc;
    return utc + fields.tm_gmtoff;
}

int64_t StandInClock::localToUtc(int64_t local)
{
    if (_hasZone)
        return TimeZoneRules(_zone).localToUtc(local);
    std::tm fields = DateMath::tmFromSeconds(local);
    return static_cast<int64_t>(std::mktime(&fields));
}

}
