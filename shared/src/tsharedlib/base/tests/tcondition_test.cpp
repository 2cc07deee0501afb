#include "base/tcondition.h"
#include "base/tssignal.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// Runs fn on another thread and answers whether it finished within a generous bound.
template <class Fn>
bool finishes(Fn fn, std::chrono::seconds bound = std::chrono::seconds(10))
{
    auto done = std::async(std::launch::async, fn);
    return done.wait_for(bound) == std::future_status::ready;
}

TEST(TCondition, SignalBeforeWaitIsNotLost)
{
    TCondition condition;
    condition.signal();
    bool ok = finishes([&] { condition.wait(); });
    if (!ok)
        condition.signal(); // let the stuck waiter go before the test ends
    EXPECT_TRUE(ok);
}

TEST(TCondition, OnlyOneWakeUpIsKept)
{
    TCondition condition;
    condition.signal();
    condition.signal();
    condition.wait(); // consumes the one pending wake-up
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
    EXPECT_TRUE(finishes([&] { condition.wait(); }));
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
    });
    producer.join();
    if (!ok)
        condition.signal();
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
    }));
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
    signal.Wait(-1); // the kept wake-up ends it
    apr_time_t start = apr_time_now();
    signal.Wait(30000);
    EXPECT_GE(apr_time_now() - start, 25000);

    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        signal.Signal();
    });
    bool ok = finishes([&] { signal.Wait(-1); });
    waker.join();
    EXPECT_TRUE(ok);
}

} // namespace
