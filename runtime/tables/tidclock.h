#pragma once
#include "base/tlock.h"

#include <cstdint>
#include <functional>
#include <string>

// Ids made from the clock in milliseconds since 1970 (decimal text), never
// the same twice from one clock: each id is max(now, last id + 1), taken
// under a lock. Several threads adding rows in one millisecond therefore get
// distinct ids, and a clock that steps back does not repeat an id.
class TIdClock
{
public:
    // Milliseconds since 1970.
    using NowFunction = std::function<int64_t()>;

    explicit TIdClock(const std::string& name);
    // now: the time source (tests give a fixed one).
    TIdClock(const std::string& name, const NowFunction& now);
    TIdClock(const TIdClock&) = delete;
    TIdClock& operator=(const TIdClock&) = delete;

    // The next id as a number / as its decimal text.
    int64_t nextMillis();
    std::string next();

    // Every id from now on is above id (ids already handed out, stored
    // before the process began).
    void raiseAbove(int64_t id);

    // The local clock in milliseconds since 1970.
    static int64_t systemMillis();

private:
    TLock _lock;
    NowFunction _now;
    int64_t _last = 0;
};
