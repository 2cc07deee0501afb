#include "platform/tclockchangewatch.h"

#include <cerrno>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#ifndef TFD_TIMER_CANCEL_ON_SET
#define TFD_TIMER_CANCEL_ON_SET (1 << 1)
#endif

namespace {
int64_t milliseconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How far the wall clock stands from the monotonic one: only a clock set moves it.
int64_t wallOffsetMs()
{
    return milliseconds(CLOCK_REALTIME) - milliseconds(CLOCK_MONOTONIC);
}
}

TClockChangeWatch::TClockChangeWatch()
{
    _fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    _reportedOffsetMs = wallOffsetMs();
    if (_fd >= 0 && !arm())
        stop();
}

TClockChangeWatch::~TClockChangeWatch()
{
    stop();
}

void TClockChangeWatch::stop()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

bool TClockChangeWatch::arm()
{
    // An absolute expiry the clock never reaches; only a clock change ends it.
    itimerspec spec{};
    spec.it_value.tv_sec = INT32_MAX;
    return ::timerfd_settime(_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

bool TClockChangeWatch::stillCancelled()
{
    uint64_t expirations = 0;
    return ::read(_fd, &expirations, sizeof expirations) < 0 && errno == ECANCELED;
}

bool TClockChangeWatch::changed()
{
    if (_fd < 0 || !stillCancelled())
        return false;
    // A watch that re-arming does not clear would wake its owner for ever.
    if (!arm() || stillCancelled()) {
        stop();
        return false;
    }
    const int64_t offset = wallOffsetMs();
    const int64_t step = offset - _reportedOffsetMs;
    if (step > -MinimumStepMs && step < MinimumStepMs)
        return false;
    _reportedOffsetMs = offset;
    return true;
}
