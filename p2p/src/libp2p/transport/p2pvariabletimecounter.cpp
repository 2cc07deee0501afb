/*
 * Runs a periodic duty whose step can be switched while it is in use. The base class calls
 * Advance, which uses whichever interval is current at that moment.
 */
#include "transport/p2pvariabletimecounter.h"

#include "base/ttimestamp.h"

#include <algorithm>

P2PVariableTimeCounter::P2PVariableTimeCounter(int64_t initialInterval, int64_t maximumInterval)
    : P2PTimeCounterInterface(0),
      _currentInterval(initialInterval),
      _initialInterval(initialInterval),
      _maximumInterval(maximumInterval)
{
}

void P2PVariableTimeCounter::Advance(int64_t currentTime)
{
    _AdvanceBy(currentTime, _currentInterval);
}

int64_t P2PVariableTimeCounter::Now()
{
    return TTimestamp().getTime();
}

void P2PVariableTimeCounter::UseLongInterval()
{
    // Comparing the two makes the constructor's argument order irrelevant: 500 and 100 give 500
    // here either way. A due time already set does not move.
    _currentInterval = std::max(_initialInterval, _maximumInterval);
}

void P2PVariableTimeCounter::UseShortInterval()
{
    _currentInterval = std::min(_initialInterval, _maximumInterval);
}
