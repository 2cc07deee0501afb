/*
 * Reads the two clocks and turns configured times into whole seconds: 2.9 s gives 2, and 0.4 s
 * gives 1.
 */
#include "services/p2pleaseclock.h"

#include "base/ttimestamp.h"

apr_time_t P2PLeaseClock::LocalNow() const
{
    return apr_time_now();
}

apr_time_t P2PLeaseClock::CorrectedNow() const
{
    return TTimestamp::correctedNow().getTime();
}

int32_t P2PLeaseClock::Seconds(TTimings::Name name)
{
    const int64_t seconds = TTimings::get(name) / APR_USEC_PER_SEC;
    return seconds < 1 ? 1 : static_cast<int32_t>(seconds);
}
