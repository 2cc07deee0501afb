#include "platform/tclockchangewatch.h"

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

#ifndef TFD_TIMER_CANCEL_ON_SET
#define TFD_TIMER_CANCEL_ON_SET (1 << 1)
#endif

TClockChangeWatch::TClockChangeWatch()
{
    _fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (_fd >= 0 && !arm()) {
        ::close(_fd);
        _fd = -1;
    }
}

TClockChangeWatch::~TClockChangeWatch()
{
    if (_fd >= 0)
        ::close(_fd);
}

bool TClockChangeWatch::arm()
{
    // An absolute expiry the clock never reaches; only a clock change ends it.
    itimerspec spec{};
    spec.it_value.tv_sec = INT32_MAX;
    return ::timerfd_settime(_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

bool TClockChangeWatch::changed()
{
    if (_fd < 0)
        return false;
    uint64_t expirations = 0;
    const ssize_t got = ::read(_fd, &expirations, sizeof expirations);
    const bool cancelled = got < 0 && errno == ECANCELED;
    if (cancelled)
        arm();
    return cancelled;
}
