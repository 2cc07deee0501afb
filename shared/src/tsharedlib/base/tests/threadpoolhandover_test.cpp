#include "base/threadpool.h"
#include "base/threadpoolhandover.h"
#include "base/tests/testsupport.h"
#include "base/ttimings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {
struct Flag : ThreadPoolCallbackInterface
{
    void ThreadPoolCallback() override
    {
        on = std::this_thread::get_id();
        ran = true;
    }
    std::atomic<bool> ran{false};
    std::thread::id on;
};

// Idle workers sleeping far beyond the tests' bounds: only a wake-up or the
// watching worker takes a task up in time.
struct SlowIdleWorkers
{
    double old = TTimings::scale();
    SlowIdleWorkers() { TTimings::setScale(30); }
    ~SlowIdleWorkers() { TTimings::setScale(old); }
};

// Keeps one task back, passes the next on, and then stays busy until that
// next one has run elsewhere (or the bound is over), as a poll whose found
// work takes long.
struct Passer : ThreadPoolCallbackInterface
{
    explicit Passer(ThreadPool& pool) : pool(pool) {}
    void ThreadPoolCallback() override
    {
        ThreadPoolHandover handover(pool);
        pool.AddTask(ThreadPoolTask(100, kept, nullptr));
        handover.Pass(ThreadPoolTask(191, next, nullptr));
        nextRanMeanwhile = waitUntil([this] { return next->ran.load(); });
        handover.RunKept();
        self = std::this_thread::get_id();
        done = true;
    }
    ThreadPool& pool;
    std::shared_ptr<Flag> kept = std::make_shared<Flag>(), next = std::make_shared<Flag>();
    std::atomic<bool> nextRanMeanwhile{false}, done{false};
    std::thread::id self;
};
}

// Passes that follow each other closely leave the next task without a
// wake-up for the worker watching the queue; it must still take it up while
// the passer is busy.
TEST(ThreadPoolHandover, TaskPassedOnRunsWhileItsPasserStaysBusy)
{
    SlowIdleWorkers slow;
    ThreadPool pool(3, 3);
    for (int round = 0; round < 20; ++round) {
        auto passer = std::make_shared<Passer>(pool);
        pool.AddTask(ThreadPoolTask(127, passer, nullptr));
        ASSERT_TRUE(waitUntil([&] { return passer->done.load(); })) << round;
        ASSERT_TRUE(passer->nextRanMeanwhile.load()) << round;
        EXPECT_NE(passer->next->on, passer->self) << round;
        EXPECT_TRUE(passer->kept->ran.load()) << round;
        EXPECT_EQ(passer->kept->on, passer->self) << round;
    }
}

namespace {
// Stays busy until the flag's task has run (or the bound is over).
struct Blocker : ThreadPoolCallbackInterface
{
    explicit Blocker(const std::shared_ptr<Flag>& until) : until(until) {}
    void ThreadPoolCallback() override { waitUntil([this] { return until->ran.load(); }); }
    std::shared_ptr<Flag> until;
};

// Passes on a task that blocks until a task added right after it has run,
// and then waits for that one itself. The quick task first has another
// worker go to sleep last, so that the added task's wake-up tends to reach
// the worker watching the queue, which then finds the passed-on task too.
struct CrowdedPasser : ThreadPoolCallbackInterface
{
    explicit CrowdedPasser(ThreadPool& pool) : pool(pool) {}
    void ThreadPoolCallback() override
    {
        auto quick = std::make_shared<Flag>();
        pool.AddTask(ThreadPoolTask(100, quick, nullptr));
        waitUntil([&] { return quick->ran.load(); });
        {
            ThreadPoolHandover handover(pool);
            pool.AddTask(ThreadPoolTask(100, std::make_shared<Flag>(), nullptr));
            handover.Pass(ThreadPoolTask(191, std::make_shared<Blocker>(added), nullptr));
            handover.RunKept();
        }
        pool.AddTask(ThreadPoolTask(100, added, nullptr));
        addedRan = waitUntil([this] { return added->ran.load(); });
        done = true;
    }
    ThreadPool& pool;
    std::shared_ptr<Flag> added = std::make_shared<Flag>();
    std::atomic<bool> addedRan{false}, done{false};
};
}

// A task added while a passed-on one waits for the watching worker gets a
// worker of its own, even when its wake-up reached the watcher.
TEST(ThreadPoolHandover, ATaskAddedBesideAPassedOnOneDoesNotWaitForItsPasser)
{
    SlowIdleWorkers slow;
    ThreadPool pool(3, 3);
    for (int round = 0; round < 20; ++round) {
        auto passer = std::make_shared<CrowdedPasser>(pool);
        pool.AddTask(ThreadPoolTask(127, passer, nullptr));
        ASSERT_TRUE(waitUntil([&] { return passer->done.load(); }, std::chrono::seconds(30))) << round;
        ASSERT_TRUE(passer->addedRan.load()) << round;
    }
}
