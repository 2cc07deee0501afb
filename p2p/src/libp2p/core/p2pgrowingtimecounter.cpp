/*
 * Keeps a ready time whose step grows with each advance, up to a maximum, until Restart returns it
 * to the first interval. Intervals are held as unscaled whole seconds and scaled only when a ready
 * time is computed.
 */
#include "core/p2pgrowingtimecounter.h"

#include "base/tlockguard.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"

#include <algorithm>

namespace {
int64_t unscaledSeconds(TTimings::Name name)
{
    return TTimings::unscaled(name) / APR_USEC_PER_SEC;
}

int64_t scaledSeconds(int64_t seconds)
{
    return TTimings::scaled(seconds * APR_USEC_PER_SEC);
}
}

P2PGrowingTimeCounter::P2PGrowingTimeCounter()
    : P2PTimeCounterInterface(TTimestamp::correctedNow().getTime() + TTimings::get(TTimings::P2PPeerAdLifetime)),
      _intervalSeconds(unscaledSeconds(TTimings::P2PPeerAdLifetime)),
      _firstSeconds(unscaledSeconds(TTimings::P2PPeerAdLifetime)),
      _maximumSeconds(unscaledSeconds(TTimings::P2PPeerAdMaxLifetime))
{
}

void P2PGrowingTimeCounter::Advance(int64_t currentTime)
{
    TLockGuard guard(_lock);
    _AdvanceBy(currentTime, scaledSeconds(_intervalSeconds));
    // Grown after use, so the first advance still takes the first interval; the cast drops
    // fractions, as in 100, 150, 225, 337 seconds.
    _intervalSeconds = std::min(static_cast<int64_t>(_intervalSeconds * 1.5), _maximumSeconds);
}

int64_t P2PGrowingTimeCounter::Now()
{
    return TTimestamp::correctedNow().getTime();
}

void P2PGrowingTimeCounter::Restart()
{
    TLockGuard guard(_lock);
    _SetReadyTime(Now() + scaledSeconds(_firstSeconds));
    _intervalSeconds = _firstSeconds;
}

bool P2PGrowingTimeCounter::CheckAndAdvanceAhead(int64_t lookAhead)
{
    TLockGuard guard(_lock);
    const int64_t t = Now() + lookAhead;
    if (t < GetReadyTime())
        return false;
    // Advance takes _lock again on this thread, so the lock has to be recursive.
    Advance(t);
    return true;
}
