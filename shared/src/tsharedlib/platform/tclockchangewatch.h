#pragma once

// Stand-in of the desktop platform's time-change message: a timer far in the
// future that the kernel cancels when the wall clock is set. The owner watches
// fd() for input and calls changed(), which re-arms the watch.
class TClockChangeWatch
{
public:
    TClockChangeWatch();
    ~TClockChangeWatch();
    TClockChangeWatch(const TClockChangeWatch&) = delete;
    TClockChangeWatch& operator=(const TClockChangeWatch&) = delete;

    // -1 when the system offers no such timer.
    int fd() const { return _fd; }
    // True when the clock was set since the last call; re-arms the watch.
    bool changed();

private:
    bool arm();
    int _fd = -1;
};
