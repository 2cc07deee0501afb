#include "base/tidletrim.h"

#include "base/ttimings.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {
class IdleTrimTest : public ::testing::Test
{
protected:
    void SetUp() override { _oldScale = TTimings::scale(); }
    void TearDown() override { TTimings::setScale(_oldScale); }
    double _oldScale = 1;
};
}

TEST_F(IdleTrimTest, ABurstOfLargeAnswersIsFollowedByOneTrimOnceTheyStop)
{
    TTimings::setScale(0.01);
    std::atomic<int> trims{0};
    TIdleTrim trim([&] { ++trims; });
    for (int i = 0; i < 50; ++i)
        trim.noteHeapChurn();
    ASSERT_TRUE(waitUntil([&] { return trims == 1; }));
    // Another burst later: one more.
    trim.noteHeapChurn();
    trim.noteHeapChurn();
    ASSERT_TRUE(waitUntil([&] { return trims == 2; }));
}

TEST_F(IdleTrimTest, StoppingWithATrimStillDueEndsWithoutIt)
{
    // Its delay stays far off: the stop must not wait it out.
    TTimings::setScale(100);
    std::atomic<int> trims{0};
    {
        TIdleTrim trim([&] { ++trims; });
        trim.noteHeapChurn();
    }
    EXPECT_EQ(trims, 0);
    // Without any large answer there is nothing to stop.
    { TIdleTrim idle([&] { ++trims; }); }
    EXPECT_EQ(trims, 0);
}
