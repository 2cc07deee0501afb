/*
 * Decides when a throttled log line is due and prints the count at its end.
 */
#include "base/tthrottledline.h"

uint64_t TThrottledLine::count()
{
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(_mutex);
    ++_pending;
    // With a period of one second, events at 0, 0.3 and 1.2 s return 1, 0 and 2.
    if (_written && now - _last < std::chrono::microseconds(TTimings::get(_period)))
        return 0;
    _written = true;
    _last = now;
    const uint64_t events = _pending;
    _pending = 0;
    return events;
}

std::ostream& operator<<(std::ostream& out, const TThrottledLine::Since& since)
{
    const TThrottledLine::Tally& tally = since._tally;
    // A lone event adds no text when the tally has shownAlone false.
    if (since._events == 1 && !tally.shownAlone)
        return out;
    out << " (" << since._events;
    if (tally.noun)
        out << " " << tally.noun << (since._events == 1 ? "" : "s");
    if (tally.verb)
        out << " " << tally.verb;
    return out << " since the last report)";
}
