#pragma once

#include <cstdint>

// Stand-in of the desktop platform's time-change message: a timer far in the
// future that the kernel cancels when the wall clock is set. The owner watches
// fd() for input and calls changed(), which re-arms the watch.
class TClockChangeWatch
{
public:
    // Steps of the wall clock smaller than this, even many of them, as a
    // time-keeping agent makes, are no change of the time a user sees.
    static constexpr int64_t MinimumStepMs = 1000;

    TClockChangeWatch();
    ~TClockChangeWatch();
    TClockChangeWatch(const TClockChangeWatch&) = delete;
    TClockChangeWatch& operator=(const TClockChangeWatch&) = delete;

    // -1 when the system offers no such timer, or stopped clearing it.
    int fd() const { return _fd; }
    // True when the clock was set by MinimumStepMs or more, in all, since the
    // last true; re-arms the watch.
    bool changed();

private:
    bool arm();
    bool stillCancelled();
    void stop();
    int _fd = -1;
    int64_t _reportedOffsetMs = 0;
};
