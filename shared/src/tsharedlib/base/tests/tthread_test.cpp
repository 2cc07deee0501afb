/*
 * Takes TThread through starting, stopping, disabling itself, destruction and an exception in run.
 * The subclasses count their calls in atomics, as the test reads them while the thread works, and
 * waitUntil bridges the time until the thread gets there. A started thread has to be stopped, or
 * have disabled itself, before its object goes.
 */
#include "base/tthread.h"
#include "base/tests/testsupport.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {
// Counts its starts and passes; each pass sleeps on the thread's condition.
class SleepingThread : public TThread
{
public:
    SleepingThread() : TThread("Zorbel.Test.SleepingThread") {}
    // A defaulted destructor takes over the base's exception specification, which lets the base's
    // throw reach the test that deletes a running thread.
    ~SleepingThread() override = default;

    std::atomic<int> starts{0};
    std::atomic<int> passes{0};
    std::atomic<bool> disableInPass{false};

protected:
    void onStart() override { ++starts; }
    void run() override
    {
        ++passes;
        // Returns without sleeping on the condition, since the test that sets this flag never
        // calls stop to wake it.
        if (disableInPass) {
            disable();
            return;
        }
        condition().wait();
    }
};
}

TEST(TThread, StartingTwiceRunsOneThreadAndRestartRunsOnStartAgain)
{
    SleepingThread thread;
    thread.start();
    thread.start();
    ASSERT_TRUE(waitUntil([&] { return thread.passes >= 1; }));
    EXPECT_EQ(thread.starts, 1);

    // stop wakes the pass sleeping on the condition and returns once it ended.
    thread.stop();
    EXPECT_FALSE(thread.enabled());
    EXPECT_FALSE(thread.isRunning());

    thread.start();
    ASSERT_TRUE(waitUntil([&] { return thread.starts == 2; }));
    thread.stop();
}

TEST(TThread, RestartAfterDisablingItselfWaitsForTheOldThread)
{
    SleepingThread thread;
    thread.disableInPass = true;
    for (int i = 1; i <= 20; ++i) {
        thread.start();
        // The pass is counted before it calls disable, so the next start can arrive while the old
        // thread is still ending. Each start must still give exactly one pass.
        ASSERT_TRUE(waitUntil([&] { return thread.passes == i; }));
    }
    EXPECT_EQ(thread.starts, 20);
    ASSERT_TRUE(waitUntil([&] { return !thread.isRunning(); }));
}

TEST(TThread, DestroyingANeverStartedThreadIsFine)
{
    EXPECT_NO_THROW({ SleepingThread thread; });
}

TEST(TThread, DestroyingARunningThreadStopsItAndRaisesTheAssertion)
{
    // On the heap, so that the destructor runs inside EXPECT_THROW.
    auto* thread = new SleepingThread;
    thread->start();
    ASSERT_TRUE(waitUntil([&] { return thread->passes >= 1; }));
    TLogCapture fatal("Zorbel.Test.SleepingThread");
    EXPECT_THROW(delete thread, std::runtime_error);
    EXPECT_TRUE(fatal.contains("Assertion failed: _enabled == false ", "FATAL")) << fatal.all();
}

TEST(TThread, AnExceptionInRunEndsTheThreadThroughTheFilter)
{
    struct Throwing : TThread {
        Throwing() : TThread("Zorbel.Test.Throwing") {}
        std::atomic<int> passes{0};
        void run() override
        {
            ++passes;
            throw std::runtime_error("boom");
        }
    } thread;
    thread.start();
    ASSERT_TRUE(waitUntil([&] { return !thread.isRunning() && thread.passes == 1; }));
    // An exception ends the thread but leaves it enabled, unlike disable, so stop is still needed
    // before the object is destroyed.
    EXPECT_TRUE(thread.enabled());
    thread.stop();
}
