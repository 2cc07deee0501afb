/*
 * Gathers events into a total that is handed out once the period has passed.
 */
#include "base/tthrottledcount.h"

uint64_t TThrottledCount::count()
{
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(_mutex);
    ++_pending;
    // The first event is reported at once, whatever _last holds.
    if (_reported && now - _last < std::chrono::microseconds(TTimings::get(_period)))
        return 0;
    _reported = true;
    _last = now;
    const uint64_t events = _pending;
    _pending = 0;
    return events;
}
