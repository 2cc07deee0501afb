/*
 * Checks how the shared scale factor changes the timing entries, and that each entry is positive
 * before scaling.
 */
#include "base/ttimings.h"

#include <gtest/gtest.h>

TEST(TTimings, EntriesFollowTheScaleFactor)
{
    const double old = TTimings::scale();
    TTimings::setScale(0.5);
    EXPECT_EQ(TTimings::get(TTimings::ThreadPoolIdleWait), 500000);
    EXPECT_EQ(TTimings::unscaled(TTimings::ThreadPoolWorkerExpiry), 2000000);
    EXPECT_EQ(TTimings::scaled(3000000), 1500000);
    EXPECT_EQ(TTimings::scaled(0), 0);
    // Zero and negative factors are ignored, so the 0.5 set above stays.
    TTimings::setScale(0);
    TTimings::setScale(-2);
    EXPECT_EQ(TTimings::scale(), 0.5);
    // Even with a tiny factor this entry comes out as 1, not 0.
    TTimings::setScale(1e-9);
    EXPECT_EQ(TTimings::get(TTimings::ThreadRestartWait), 1);
    TTimings::setScale(old);
}

TEST(TTimings, EveryEntryHasAPositiveValue)
{
    for (int name = 0; name < TTimings::NameCount; ++name)
        EXPECT_GT(TTimings::unscaled(static_cast<TTimings::Name>(name)), 0) << name;
}
