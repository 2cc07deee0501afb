/*
 * Hands out rising ids by reading a replaceable time source and keeping the last id under a lock.
 */
#include "tables/tidclock.h"

#include "base/tlockguard.h"
#include "base/ttimestamp.h"

TIdClock::TIdClock(const std::string& name) : TIdClock(name, &TIdClock::systemMillis) {}

TIdClock::TIdClock(const std::string& name, const NowFunction& now) : _lock(name), _now(now) {}

int64_t TIdClock::systemMillis()
{
    // getTime counts microseconds.
    return TTimestamp().getTime() / 1000;
}

int64_t TIdClock::nextMillis()
{
    TLockGuard hold(_lock);
    int64_t now = _now();
    // With _last at 1000, readings of 1000, 990 and 1005 give 1001, 1002 and 1005.
    _last = now > _last ? now : _last + 1;
    return _last;
}

void TIdClock::raiseAbove(int64_t id)
{
    TLockGuard hold(_lock);
    if (id > _last)
        _last = id;
}

std::string TIdClock::next()
{
    return std::to_string(nextMillis());
}
