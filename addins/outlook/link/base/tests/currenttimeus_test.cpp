/*
 * Checks the clock against readings of the system clock taken just before and just after it.
 */
#include "link/base/currenttimeus.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(AddinClock, MicrosecondsSince1970InMillisecondSteps)
{
    using namespace std::chrono;
    const int64_t before = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const int64_t now = wexmar::currentTimeUs();
    const int64_t after = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_EQ(0, now % 1000);
    // The earlier reading is cut to its millisecond as well: 1234567 becomes 1234000.
    EXPECT_GE(now, before - before % 1000);
    EXPECT_LE(now, after);
}
