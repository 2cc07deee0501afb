#include "platform/timezonerules.h"

#include "platform/datemath.h"

namespace wexmar {

namespace {
// Two biases in minutes as seconds; a zone structure of a mail item may hold
// any 32-bit biases, whose sum an int does not hold.
int64_t offset(int32_t bias, int32_t extra)
{
    return 60LL * (static_cast<int64_t>(bias) + extra);
}
}

bool TimeZoneRules::hasDaylight() const
{
    // A transition in no month of the year (a broken structure) counts as none.
    const auto inYear = [](uint16_t month) { return month >= 1 && month <= 12; };
    return inYear(_zone.standardDate.month) && inYear(_zone.daylightDate.month);
}

int64_t TimeZoneRules::transition(const SystemTime& rule, int year)
{
    int day = rule.day;
    if (rule.year == 0) {
        // The Nth (5 = last) weekday of the month.
        const int64_t first = DateMath::daysFromCivil(year, rule.month, 1);
        const int offset = (rule.dayOfWeek - DateMath::weekdayOfDays(first) + 7) % 7;
        // The Nth of 1 to 5: a larger N of a broken structure is the last.
        day = 1 + offset + 7 * ((rule.day < 1 ? 1 : rule.day > 5 ? 5 : rule.day) - 1);
        while (day > DateMath::daysInMonth(year, rule.month))
            day -= 7;
    }
    return DateMath::daysFromCivil(year, rule.month, day) * 86400 + rule.hour * 3600 + rule.minute * 60 +
           rule.second;
}

bool TimeZoneRules::daylightAt(int64_t utc) const
{
    const int year = DateMath::systemTimeFromSeconds(utc - offset(_zone.bias, _zone.standardBias)).year;
    // Daylight time starts at a standard-time reading and ends at a daylight one.
    const int64_t start = transition(_zone.daylightDate, year) + offset(_zone.bias, _zone.standardBias);
    const int64_t end = transition(_zone.standardDate, year) + offset(_zone.bias, _zone.daylightBias);
    return start < end ? (utc >= start && utc < end) : (utc >= start || utc < end);
}

int64_t TimeZoneRules::utcToLocal(int64_t utc) const
{
    const bool daylight = hasDaylight() && daylightAt(utc);
    return utc - offset(_zone.bias, daylight ? _zone.daylightBias : _zone.standardBias);
}

int64_t TimeZoneRules::localToUtc(int64_t local) const
{
    const int64_t asDaylight = local + offset(_zone.bias, _zone.daylightBias);
    if (hasDaylight() && daylightAt(asDaylight) && utcToLocal(asDaylight) == local)
        return asDaylight;
    return local + offset(_zone.bias, _zone.standardBias);
}

}
