/*
 * Checks a clock that draws ids from the time in milliseconds and never repeats one: each id is
 * the current time or the last id plus one, whichever is greater. All but the last test pass in
 * their own time source, so the expected ids are exact.
 */
#include "tables/tidclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

TEST(IdClock, IdsWithinOneMillisecondStillDiffer)
{
    std::atomic<int64_t> now{1700000000123};
    // The source is asked at each draw, so changing now moves the clock.
    TIdClock clock("TestIdClockMutex", [&] { return now.load(); });
    EXPECT_EQ(clock.next(), "1700000000123");
    EXPECT_EQ(clock.next(), "1700000000124");
    EXPECT_EQ(clock.next(), "1700000000125");
    // The clock catches up: ids follow it again.
    now = 1700000000200;
    EXPECT_EQ(clock.next(), "1700000000200");
}

TEST(IdClock, ClockSteppingBackRepeatsNoId)
{
    std::atomic<int64_t> now{5000};
    TIdClock clock("TestIdClockMutex", [&] { return now.load(); });
    EXPECT_EQ(clock.nextMillis(), 5000);
    now = 1000;
    // The time says 1000, but the last id was 5000, so the next is 5001.
    EXPECT_EQ(clock.nextMillis(), 5001);
}

TEST(IdClock, RaisedClockDrawsAboveTheGivenIdOnly)
{
    std::atomic<int64_t> now{1000};
    TIdClock clock("TestIdClockMutex", [&] { return now.load(); });
    clock.raiseAbove(4000);
    EXPECT_EQ(clock.nextMillis(), 4001);
    clock.raiseAbove(10);
    EXPECT_EQ(clock.nextMillis(), 4002) << "a lower id leaves the clock where it is";
    now = 9000;
    EXPECT_EQ(clock.nextMillis(), 9000) << "time based again once the time is past";
}

TEST(IdClock, ThreadsNeverShareAnId)
{
    // The time stands still, so every id after the first comes from counting up.
    TIdClock clock("TestIdClockMutex", [] { return int64_t(42); });
    const int threads = 4, each = 500;
    // Sized before the threads start; each thread then appends only to its own list, which needs
    // no lock.
    std::vector<std::vector<int64_t>> drawn(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                drawn[t].push_back(clock.nextMillis());
        });
    for (auto& worker : workers)
        worker.join();
    std::set<int64_t> all;
    for (const auto& ids : drawn)
        all.insert(ids.begin(), ids.end());
    EXPECT_EQ(all.size(), size_t(threads * each));
    EXPECT_EQ(*all.begin(), 42);
    // 2000 draws from 42 end at 2041, so no number was skipped either.
    EXPECT_EQ(*all.rbegin(), 42 + threads * each - 1);
}

TEST(IdClock, SystemClockIdsAreMillisecondsNow)
{
    TIdClock clock("TestIdClockMutex");
    int64_t before = TIdClock::systemMillis();
    int64_t id = clock.nextMillis();
    EXPECT_GE(id, before);
    EXPECT_LE(id, TIdClock::systemMillis() + 1);
}
