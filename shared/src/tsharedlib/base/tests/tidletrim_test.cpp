#include "base/tidletrim.h"

#include "base/ttimings.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
class IdleTrimTest : public ::testing::Test
{
protected:
    void SetUp() override { _oldScale = TTimings::scale(); }
    void TearDown() override { TTimings::setScale(_oldScale); }
    double _oldScale = 1;
};
}

TEST_F(IdleTrimTest, ABurstOfLargeAnswersIsFollowedByOneTrimOnceTheyStopAndOneMoreLater)
{
    TTimings::setScale(0.01);
    std::atomic<int> trims{0};
    TIdleTrim trim([&] { ++trims; });
    for (int i = 0; i < 50; ++i)
        trim.noteHeapChurn();
    ASSERT_TRUE(waitUntil([&] { return trims == 2; }));
    // Another burst later: two more.
    trim.noteHeapChurn();
    trim.noteHeapChurn();
    ASSERT_TRUE(waitUntil([&] { return trims == 4; }));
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

TEST_F(IdleTrimTest, NotesFromManyThreadsAreEachFollowedByATrim)
{
    TTimings::setScale(0.01);  // a delay of 20 ms
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> lastTrim{0};
    TIdleTrim trim([&] { lastTrim = Clock::now().time_since_epoch().count(); });
    // A note that meets a trim on its way (pending cleared, time looked at)
    // must still get one after it.
    for (int burst = 0; burst < 20; ++burst) {
        std::vector<std::thread> threads;
        std::vector<Clock::rep> lastNotes(4, 0);
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(30);
        for (size_t t = 0; t < lastNotes.size(); ++t)
            threads.emplace_back([&, t] {
                while (Clock::now() < end) {
                    trim.noteHeapChurn();
                    lastNotes[t] = Clock::now().time_since_epoch().count();
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        const Clock::rep lastNote = *std::max_element(lastNotes.begin(), lastNotes.end());
        ASSERT_TRUE(waitUntil([&] { return lastTrim >= lastNote; })) << "burst " << burst;
    }
}
