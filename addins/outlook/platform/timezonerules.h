#pragma once
#include "platform/mailtypes.h"

#include <cstdint>

namespace wexmar {

// Local time of a zone given by its biases and yearly transitions. Times are
// seconds since 1970; local ones are wall-clock readings counted as UTC.
class TimeZoneRules
{
public:
    explicit TimeZoneRules(const TimeZoneInfo& zone) : _zone(zone) {}

    int64_t utcToLocal(int64_t utc) const;
    // A local time in the spring gap is read as standard time, which lands
    // the same distance after the gap; one that occurs twice is the first.
    int64_t localToUtc(int64_t local) const;

private:
    bool hasDaylight() const;
    bool daylightAt(int64_t utc) const;
    // The transition of the year as a local time.
    static int64_t transition(const SystemTime& rule, int year);

    TimeZoneInfo _zone;
};

}
