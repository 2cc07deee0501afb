#include "platform/tclockchangewatch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <time.h>

namespace {
bool readable(int fd)
{
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1;
}

// Sets the wall clock to what it reads: a set that moves the time by almost
// nothing, as a time-keeping agent's corrections do.
bool setClockToItself()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return ::clock_settime(CLOCK_REALTIME, &now) == 0;
}
}

TEST(ClockChangeWatch, TinySetsOfTheClockAreNoChangeAndLeaveTheWatchQuiet)
{
    TClockChangeWatch watch;
    ASSERT_GE(watch.fd(), 0);
    EXPECT_FALSE(watch.changed());
    for (int set = 0; set < 5; ++set) {
        if (!setClockToItself())
            GTEST_SKIP() << "setting the clock is not allowed here (errno " << errno << ")";
        EXPECT_TRUE(readable(watch.fd())) << "the set of the clock was not seen";
        EXPECT_FALSE(watch.changed()) << "set " << set;
        EXPECT_FALSE(readable(watch.fd())) << "the watch was not re-armed after set " << set;
    }
    EXPECT_GE(watch.fd(), 0);
}
