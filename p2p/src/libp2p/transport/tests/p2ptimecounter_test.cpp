/*
 * Tests the two counters that tell when a repeated job is due, one with a fixed interval and one
 * that switches between a short and a long one. Clocked replaces their clock, so a test sets the
 * time, calls CheckAndAdvance and compares the answer or the next ready time without ever
 * sleeping. A successful check also moves the ready time on, so the order of the calls matters.
 */
#include "transport/p2ptimecounter.h"
#include "transport/p2pvariabletimecounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
const int64_t kSecond = 1000000;

// A counter whose clock the test sets, in seconds.
template <class Counter>
class Clocked : public Counter
{
public:
    using Counter::Counter;
    int64_t Now() override { return seconds * kSecond; }
    // Atomic because the racing test reads the clock from several threads at once.
    std::atomic<int64_t> seconds{0};
};

// For each time asked (seconds), whether the counter was due.
template <class Counter>
std::string ask(Clocked<Counter>& counter, std::initializer_list<int64_t> times)
{
    std::string answers;
    for (int64_t t : times) {
        counter.seconds = t;
        answers += counter.CheckAndAdvance() ? 'T' : 'F';
    }
    return answers;
}
}

TEST(P2PTimeCounter, FixedIntervalCountsFromTheSuccessfulCheck)
{
    struct Case { int64_t firstReady; std::initializer_list<int64_t> times; const char* answers; };
    // In the first row the check at 61 succeeds and sets the ready time to 61 + 60 = 121, not to
    // 120, so 119 is too early and 121 is due. The second row shows that the exact ready time
    // counts as due.
    const Case cases[] = {
        {0, {0, 61, 119, 121}, "TTFT"},
        {0, {0, 0, 59, 60}, "TFFT"},
        {300, {0, 299, 300, 301}, "FFTF"},
        {0, {100, 50, 159, 160}, "TFFT"},  // a clock stepping back waits for the ready time
    };
    for (const Case& c : cases) {
        Clocked<P2PTimeCounter> counter(60 * kSecond, c.firstReady * kSecond);
        EXPECT_EQ(ask(counter, c.times), c.answers) << "first ready " << c.firstReady;
    }
}

TEST(P2PTimeCounter, ResetMakesItDueAtOnce)
{
    Clocked<P2PTimeCounter> counter(3600 * kSecond);
    counter.seconds = 10;
    EXPECT_TRUE(counter.CheckAndAdvance());
    EXPECT_FALSE(counter.IsReady());
    // Only the ready time is reset. The clock still stands at 10 s, so the next successful check
    // leads to 10 + 3600 = 3610 s.
    counter.Reset();
    EXPECT_TRUE(counter.IsReady());
    EXPECT_TRUE(counter.CheckAndAdvance());
    EXPECT_EQ(counter.GetReadyTime(), 3610 * kSecond);
}

TEST(P2PTimeCounter, AdvancingFromBeforeTheReadyTimeIsABrokenInvariant)
{
    Clocked<P2PTimeCounter> counter(60 * kSecond, 100 * kSecond);
    EXPECT_THROW(counter.Advance(99 * kSecond), std::runtime_error);
    // The refused call has to leave the ready time as it was.
    EXPECT_EQ(counter.GetReadyTime(), 100 * kSecond);
}

TEST(P2PTimeCounter, RacingCheckersGetOneTruePerDueTime)
{
    Clocked<P2PTimeCounter> counter(60 * kSecond);
    // The clock stays at 0 throughout. The first check to succeed moves the ready time to 60 s, so
    // the other 7999 of the 8 times 1000 checks must fail, whichever thread makes them.
    std::atomic<int> trues{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int round = 0; round < 1000; ++round)
                trues += counter.CheckAndAdvance();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(trues, 1);
}

TEST(P2PVariableTimeCounter, LongAndShortIntervals)
{
    // initial, maximum, the interval chosen before each advance ('-' keeps it),
    // and the ready time after each advance.
    struct Case { int64_t initial; int64_t maximum; const char* choices; std::vector<int64_t> readyTimes; };
    // The first row starts due at 0 and goes to 300, then adds the long 600 to reach 900, then the
    // short 300 to reach 1200. The second row swaps the arguments and shows that the larger one is
    // the long interval whatever its place.
    const Case cases[] = {
        {300, 600, "-LS", {300, 900, 1200}},
        {600, 300, "-LS", {600, 1200, 1500}},
        {300, 600, "LL-", {600, 1200, 1800}},
    };
    for (const Case& c : cases) {
        Clocked<P2PVariableTimeCounter> counter(c.initial * kSecond, c.maximum * kSecond);
        std::vector<int64_t> readyTimes;
        for (const char* choice = c.choices; *choice; ++choice) {
            if (*choice == 'L')
                counter.UseLongInterval();
            if (*choice == 'S')
                counter.UseShortInterval();
            // The clock is put exactly on the ready time, so each check succeeds and the new ready
            // time differs from the old one by just the interval in use.
            counter.seconds = counter.GetReadyTime() / kSecond;
            EXPECT_TRUE(counter.CheckAndAdvance());
            readyTimes.push_back(counter.GetReadyTime() / kSecond);
        }
        EXPECT_EQ(readyTimes, c.readyTimes) << c.initial << "/" << c.maximum << " " << c.choices;
    }
}
