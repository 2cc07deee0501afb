#pragma once
#include "base/ttimings.h"

#include <apr_time.h>

#include <cstdint>

// The two clocks of the lease classes: the local one times runs and
// back-offs, the one corrected towards the central service carries lease
// terms. Tests hand in a clock of their own.
class P2PLeaseClock
{
public:
    virtual ~P2PLeaseClock() = default;
    virtual apr_time_t LocalNow() const;
    virtual apr_time_t CorrectedNow() const;

    // A TTimings entry in whole seconds, at least 1: lease terms travel in
    // seconds, and a scaled term must not vanish.
    static int32_t Seconds(TTimings::Name name);
};
