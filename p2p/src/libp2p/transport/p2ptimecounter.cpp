/*
 * Gives the base class its clock and a fixed step. The base's CheckAndAdvance calls Now and then
 * Advance with _lock held, as _AdvanceBy expects.
 */
#include "transport/p2ptimecounter.h"

#include "base/ttimestamp.h"

P2PTimeCounter::P2PTimeCounter(int64_t interval) : P2PTimeCounter(interval, 0)
{
}

P2PTimeCounter::P2PTimeCounter(int64_t interval, int64_t firstReadyTime)
    : P2PTimeCounterInterface(firstReadyTime), _interval(interval)
{
}

void P2PTimeCounter::Advance(int64_t currentTime)
{
    _AdvanceBy(currentTime, _interval);
}

int64_t P2PTimeCounter::Now()
{
    return TTimestamp().getTime();
}
