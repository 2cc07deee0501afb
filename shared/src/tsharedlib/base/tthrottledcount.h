#pragma once
#include "base/ttimings.h"

#include <chrono>
#include <cstdint>
#include <mutex>

// Counts events that are to be reported at most once a period: count() says
// when a report is due and how many events it covers (those since the last
// report, this one included). Safe for several threads.
class TThrottledCount
{
public:
    explicit TThrottledCount(TTimings::Name period) : _period(period) {}

    // 0 while no report is due; else the events the report covers.
    uint64_t count();

private:
    const TTimings::Name _period;
    std::mutex _mutex;
    // Under _mutex: events not reported yet, and when the last report went.
    uint64_t _pending = 0;
    bool _reported = false;
    std::chrono::steady_clock::time_point _last;
};
