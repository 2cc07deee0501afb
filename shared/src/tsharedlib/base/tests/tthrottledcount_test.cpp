/*
 * Checks a counter that answers 0 while its period runs and otherwise the number of events since
 * the last report. Real time drives it, so the tests stretch or shrink the period through the
 * TTimings scale.
 */
#include "base/tthrottledcount.h"

#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
struct Scale
{
    explicit Scale(double factor) { TTimings::setScale(factor); }
    ~Scale() { TTimings::setScale(old); }
    // Initialised before the constructor's body sets the new scale, so it holds the previous one;
    // nested guards undo themselves in reverse order.
    const double old = TTimings::scale();
};
}

TEST(TThrottledCount, TheFirstEventIsReportedAtOnceAndTheRestOncePerPeriodWithTheirCount)
{
    Scale slow(1);
    TThrottledCount refusals(TTimings::HttpRefusalLogPeriod);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1u, refusals.count());
    uint64_t events = 0;
    for (int i = 0; i < 9; ++i) {
        const uint64_t reported = refusals.count();
        ++events;
        // On a slow machine the period may end inside the loop; a report then covers everything so
        // far and the tally restarts at 0.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(900))
            EXPECT_EQ(0u, reported);
        else if (reported)
            events = 0;
    }
    // Once the period has passed, the next event reports every one since.
    Scale fast(0.01);
    uint64_t reported = 0;
    ASSERT_TRUE(waitUntil([&] {
        // Counted before asking, because a report includes the event that triggers it.
        ++events;
        reported = refusals.count();
        return reported != 0;
    }));
    EXPECT_EQ(events, reported);
}

TEST(TThrottledCount, ThreadsAtOnceGetOneReportPerPeriod)
{
    Scale slow(100);
    TThrottledCount refusals(TTimings::HttpRefusalLogPeriod);
    std::atomic<uint64_t> reports{0};
    std::atomic<uint64_t> sum{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                if (const uint64_t n = refusals.count()) {
                    ++reports;
                    sum += n;
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Of 4000 events only the very first is reported, as 1; the other 3999 stay pending.
    EXPECT_EQ(1u, reports.load());
    EXPECT_EQ(1u, sum.load());
}
