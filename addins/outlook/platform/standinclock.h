#pragma once
#include "platform/hostclock.h"
#include "platform/mailtypes.h"

namespace wexmar {

// The stand-in's clock: the time and zone the driver set, read from the
// mailbox file once. Without a zone of the driver the process's zone
// (tzdata, the TZ variable) is the machine's.
class StandInClock : public HostClock
{
public:
    StandInClock(int64_t nowUtc, bool hasZone, const TimeZoneInfo& zone);

    int64_t nowUtc() override { return _now; }
    int64_t utcToLocal(int64_t utc) override;
    int64_t localToUtc(int64_t local) override;

private:
    int64_t _now;
    bool _hasZone;
    TimeZoneInfo _zone;
};

}
