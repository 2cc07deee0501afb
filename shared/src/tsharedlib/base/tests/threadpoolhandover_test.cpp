#include "base/threadpool.h"
#include "base/threadpoolhandover.h"
#include "base/tests/testsupport.h"
#include "base/ttimings.h"

#include <apr_time.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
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

// Runs until the hand-over time has passed, as found work that takes long.
struct Long : ThreadPoolCallbackInterface
{
    void ThreadPoolCallback() override
    {
        const apr_time_t end = apr_time_now() + TTimings::get(TTimings::ThreadPoolHandoverAfter);
        waitUntil([end] { return apr_time_now() > end; });
    }
};

// Stays busy until the flag's task has run (or the bound is over), noting
// whether it did meanwhile.
struct Waiter : ThreadPoolCallbackInterface
{
    explicit Waiter(const std::shared_ptr<Flag>& until) : until(until) {}
    void ThreadPoolCallback() override { ranMeanwhile = waitUntil([this] { return until->ran.load(); }); }
    std::shared_ptr<Flag> until;
    std::atomic<bool> ranMeanwhile{false};
};

// Keeps the given tasks back, passes the next on and runs what it kept, as a
// poll that found work does; notes whether the next had run by then.
struct Passer : ThreadPoolCallbackInterface
{
    Passer(ThreadPool& pool, std::vector<std::shared_ptr<ThreadPoolCallbackInterface>> found)
        : pool(pool), found(std::move(found))
    {
    }
    void ThreadPoolCallback() override
    {
        self = std::this_thread::get_id();
        ThreadPoolHandover handover(pool);
        for (const auto& task : found)
            pool.AddTask(ThreadPoolTask(100, task, nullptr));
        handover.Pass(ThreadPoolTask(191, next, nullptr));
        handover.RunKept();
        nextRanBeforeTheEnd = next->ran.load();
        done = true;
    }
    ThreadPool& pool;
    std::vector<std::shared_ptr<ThreadPoolCallbackInterface>> found;
    std::shared_ptr<Flag> next = std::make_shared<Flag>();
    std::atomic<bool> nextRanBeforeTheEnd{false}, done{false};
    std::thread::id self;
};
}

// Quick found work runs on the passer's worker, though others are idle, and
// the next task waits for it.
TEST(ThreadPoolHandover, TheNextTaskFollowsQuickFoundWorkOnItsWorker)
{
    // "Quick" is within the hand-over time, here a second: a worker put off
    // the processor for a while on a loaded machine is still quick.
    SecondToHandOver long_;
    ThreadPool pool(3, 3);
    for (int round = 0; round < 20; ++round) {
        auto quick = std::make_shared<Flag>();
        auto passer = std::make_shared<Passer>(pool, std::vector<std::shared_ptr<ThreadPoolCallbackInterface>>{quick});
        pool.AddTask(ThreadPoolTask(127, passer, nullptr));
        ASSERT_TRUE(waitUntil([&] { return passer->done.load() && passer->next->ran.load(); })) << round;
        EXPECT_FALSE(passer->nextRanBeforeTheEnd.load()) << round;
        EXPECT_EQ(quick->on, passer->self) << round;
        // Taken back by the passer, whom no idle worker overtook for it.
        EXPECT_EQ(passer->next->on, passer->self) << round;
    }
}

// Found work that runs past the hand-over time, in one task or between two:
// the next task goes to another worker and runs while the passer is still
// busy (one that waits for it until it has run).
TEST(ThreadPoolHandover, TheNextTaskRunsElsewhereWhileLongFoundWorkGoesOn)
{
    ThreadPool pool(3, 3);
    for (bool twoTasks : {false, true}) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(twoTasks);
            auto passer = std::make_shared<Passer>(pool, std::vector<std::shared_ptr<ThreadPoolCallbackInterface>>{});
            auto waiter = std::make_shared<Waiter>(passer->next);
            passer->found = {waiter};
            if (twoTasks)
                passer->found.insert(passer->found.begin(), std::make_shared<Long>());
            pool.AddTask(ThreadPoolTask(127, passer, nullptr));
            ASSERT_TRUE(waitUntil([&] { return passer->done.load(); })) << round;
            EXPECT_TRUE(waiter->ranMeanwhile.load()) << round;
            EXPECT_NE(passer->next->on, passer->self) << round;
        }
    }
}

namespace {
// Goes on with its work after putting a standby task for the rest, quickly
// or until the standby task has run elsewhere, then withdraws it.
struct StandbyCaller : ThreadPoolCallbackInterface
{
    StandbyCaller(ThreadPool& pool, bool staysBusy) : pool(pool), staysBusy(staysBusy) {}
    void ThreadPoolCallback() override
    {
        self = std::this_thread::get_id();
        const uint64_t ticket = pool.AddStandbyTask(ThreadPoolTask(127, rest, nullptr));
        if (staysBusy)
            ranMeanwhile = waitUntil([this] { return rest->ran.load(); });
        withdrawn = pool.WithdrawStandbyTask(ticket);
        done = true;
    }
    ThreadPool& pool;
    const bool staysBusy;
    std::shared_ptr<Flag> rest = std::make_shared<Flag>();
    std::atomic<bool> ranMeanwhile{false}, withdrawn{false}, done{false};
    std::thread::id self;
};
}

// A standby task is dropped when its caller withdraws it in time; a caller
// busy past the hand-over time finds another worker has run it meanwhile.
TEST(ThreadPoolHandover, AStandbyTaskRunsOnlyShouldItsCallerStayBusy)
{
    ThreadPool pool(3, 3);
    for (bool staysBusy : {false, true}) {
        // In time is within a second for the quick caller, however slow the machine.
        std::optional<SecondToHandOver> long_;
        if (!staysBusy)
            long_.emplace();
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(staysBusy);
            auto caller = std::make_shared<StandbyCaller>(pool, staysBusy);
            pool.AddTask(ThreadPoolTask(127, caller, nullptr));
            ASSERT_TRUE(waitUntil([&] { return caller->done.load(); })) << round;
            if (staysBusy) {
                EXPECT_TRUE(caller->ranMeanwhile.load()) << round;
                EXPECT_FALSE(caller->withdrawn.load()) << round;
                EXPECT_NE(caller->rest->on, caller->self) << round;
            } else {
                // Dropped: nothing of it waits any more.
                EXPECT_TRUE(caller->withdrawn.load()) << round;
                EXPECT_FALSE(caller->rest->ran.load()) << round;
                EXPECT_EQ(pool.queueLength(), 0u) << round;
            }
        }
    }
}
