#include "base/tcondition.h"
#include "base/tssignal.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// Runs fn on another thread and answers whether it finished within a
// generous bound. A waiter still stuck then is let go by release (the end of
// its future waits for it), so a lost wake-up fails the test, not the suite's
// time-out.
template <class Fn, class Release>
bool finishes(Fn fn, Release release, std::chrono::seconds bound = std::chrono::seconds(10))
{
    auto done = std::async(std::launch::async, fn);
    const bool finished = done.wait_for(bound) == std::future_status::ready;
    for (int i = 0; i < 100 && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i)
        release();
    return finished;
}

TEST(TCondition, SignalBeforeWaitIsNotLost)
{
    TCondition condition;
    condition.signal();
    EXPECT_TRUE(finishes([&] { condition.wait(); }, [&] { condition.signal(); }));
}

TEST(TCondition, OnlyOneWakeUpIsKept)
{
    TCondition condition;
    condition.signal();
    condition.signal();
    ASSERT_TRUE(finishes([&] { condition.wait(); }, [&] { condition.signal(); }))
        << "the wake-up was not kept";
    apr_time_t start = apr_time_now();
    condition.timedWait(50000);
    EXPECT_GE(apr_time_now() - start, 45000);
}

TEST(TCondition, SignalWakesAWaitingThread)
{
    TCondition condition;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        condition.signal();
    });
    EXPECT_TRUE(finishes([&] { condition.wait(); }, [&] { condition.signal(); }));
    waker.join();
}

TEST(TCondition, ManySignalsInterleavedWithWaitsNeverHang)
{
    // A producer signals once per item; the consumer tests a counter and then
    // waits. Without a kept wake-up, a signal between test and wait hangs it.
    TCondition condition;
    std::atomic<int> produced{0};
    const int items = 5000;
    std::thread producer([&] {
        for (int i = 0; i < items; ++i) {
            ++produced;
            condition.signal();
        }
    });
    bool ok = finishes([&] {
        int consumed = 0;
        while (consumed < items) {
            if (produced.load() > consumed) {
                consumed = produced.load();
                continue;
            }
            condition.wait();
        }
    }, [&] { condition.signal(); });
    producer.join();
    EXPECT_TRUE(ok);
}

TEST(TSSignal, OneTimeUseStaysSetUntilReset)
{
    TSSignal signal(true);
    signal.Signal();
    EXPECT_TRUE(finishes([&] {
        signal.Wait(-1);
        signal.Wait(-1);
        signal.Wait(-1);
    }, [&] { signal.Signal(); }));
    signal.Reset();
    apr_time_t start = apr_time_now();
    signal.Wait(500000);
    EXPECT_GE(apr_time_now() - start, 490000);
}

TEST(TSSignal, PlainModeWaitsForEachSignal)
{
    auto pool = std::make_shared<MemoryPool>();
    TSSignal signal(pool, false);
    signal.Signal();
    ASSERT_TRUE(finishes([&] { signal.Wait(-1); }, [&] { signal.Signal(); })) << "the wake-up was not kept";
    apr_time_t start = apr_time_now();
    signal.Wait(30000);
    EXPECT_GE(apr_time_now() - start, 25000);

    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        signal.Signal();
    });
    bool ok = finishes([&] { signal.Wait(-1); }, [&] { signal.Signal(); });
    waker.join();
    EXPECT_TRUE(ok);
}

} // namespace
