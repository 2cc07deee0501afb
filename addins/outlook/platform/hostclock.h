#pragma once
#include <cstdint>

namespace wexmar {

// The host's clock and the machine's time zone. Calendar code asks these and
// never the system itself. Times are seconds since 1970; a local time is the
// wall-clock reading counted as if it were UTC.
class HostClock
{
public:
    virtual ~HostClock() = default;

    virtual int64_t nowUtc() = 0;
    virtual int64_t utcToLocal(int64_t utc) = 0;
    // A local time that does not exist (a daylight-saving gap) gives the
    // time the same distance after the gap's start.
    virtual int64_t localToUtc(int64_t local) = 0;
};

}
