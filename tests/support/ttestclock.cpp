/*
 * Holds the clock of TTimestamp from construction to destruction, with _at keeping the time last
 * set.
 */
#include "ttestclock.h"

#include "base/ttimestamp.h"

TTestClock::TTestClock() : TTestClock(TTimestamp().getTime()) {}

TTestClock::TTestClock(apr_time_t at) : _at(at)
{
    TTimestamp::holdClock(at);
}

TTestClock::~TTestClock()
{
    TTimestamp::releaseClock();
}

void TTestClock::setTo(apr_time_t at)
{
    _at = at;
    TTimestamp::holdClock(at);
}
