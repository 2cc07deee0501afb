/*
 * Checks that the deadlock detector tells a healthy pool, a lock that is never released and a
 * fully blocked pool apart. Locks are registered as units, Init hands over the pool, and Start
 * begins the periodic checks, which run probes on that pool. The tests follow the outcome through
 * the captured log and a fatal hook that merely counts, so a detected deadlock doesn't end the
 * test. Holder supplies the stuck locks from a thread of its own.
 */
#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/tfatalexception.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

namespace {
const char* const kLogger = "Zorbel.P2P.DeadlockDetector";

// Global because the hook is a plain function pointer and can't carry state; atomic because the
// test thread polls it while the detector reports. SetUp resets it for each test.
std::atomic<int> g_fatalCalls{0};
int recordFatal(const TExceptionInfo*)
{
    ++g_fatalCalls;
    return 0;
}

// Holds a lock on a thread of its own until released.
class Holder
{
public:
    // Returns only once hold() has got its lock, so the test can count on the lock being taken
    // from the next statement on.
    template <class Hold>
    explicit Holder(Hold hold)
    {
        std::promise<void> held;
        std::future<void> heldFuture = held.get_future();
        _thread = std::thread([this, hold, &held] {
            // The guard lives on this thread's stack until the release, so the lock is taken and
            // let go by the same thread.
            auto guard = hold();
            held.set_value();
            _release.get_future().wait();
        });
        heldFuture.wait();
    }
    // Joining after the signal means that the lock is free again when the destructor returns.
    ~Holder()
    {
        _release.set_value();
        _thread.join();
    }

private:
    std::promise<void> _release;
    std::thread _thread;
};

class DeadlockDetectorTest : public ::testing::Test
{
protected:
    // period: the scaled check period in milliseconds.
    void useCheckPeriod(double milliseconds)
    {
        // Works back from the wanted period to the scale, in microseconds. Were the unscaled
        // period 60,000,000, then 6000 ms would give 6,000,000 / 60,000,000 = 0.1. The scale
        // applies to the other timings as well.
        TTimings::setScale(milliseconds * 1000 / TTimings::unscaled(TTimings::P2PDeadlockCheckPeriod));
    }
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        g_fatalCalls = 0;
        setFatalExceptionHook(&recordFatal);
    }
    void TearDown() override
    {
        setFatalExceptionHook(nullptr);
        TTimings::setScale(_oldScale);
    }

    TLogCapture log{kLogger};
    double _oldScale = 1;
};

// Wraps the lock in a shared_ptr<void>, so Holder needn't know its type; the pointer still runs
// the right destructor. The mutex is captured by value and stays alive as long as the function
// does.
std::function<std::shared_ptr<void>()> holding(const std::shared_ptr<TSMutex>& mutex)
{
    return [mutex] { return std::make_shared<TSMutex::ScopedLock>(mutex); };
}
}

TEST_F(DeadlockDetectorTest, AHealthyPoolLogsTheNumberOfUnitsChecked)
{
    useCheckPeriod(6000);
    auto pool = std::make_shared<ThreadPool>(0, 2);
    auto detector = std::make_shared<TDeadlockDetectorManager>();
    TLock lock("plain");
    // A unit is registered only while the returned handle is kept. This list keeps three, and the
    // handle of the fourth is dropped at once, hence "3 objects checked".
    auto units = {detector->Register(std::make_shared<TSMutex>("a"), "A _mutex"),
                  detector->Register(std::make_shared<TSMutex>("b"), "B _mutex"),
                  detector->Register(&lock, "Lock unit")};
    detector->Register(std::make_shared<TSMutex>("gone"), "Dropped _mutex");  // not kept: not counted
    detector->Init(pool);
    detector->Start();
    EXPECT_TRUE(waitUntil([&] {
        return log.contains("Finished deadlock detection, no deadlocks found, 3 objects checked", "INFO");
    }));
    detector->Stop();
    pool->Stop();
    EXPECT_EQ(g_fatalCalls, 0);
    // Rests on upper and lower case: the line for a healthy round contains "deadlocks" with a
    // small d, the reports a capital one.
    EXPECT_FALSE(log.contains("Deadlock"));
}

TEST_F(DeadlockDetectorTest, ALockHeldForeverIsReportedWithTheHeldUnitsRegisteredBeforeIt)
{
    // Long enough that a slow machine still runs the pool's probe within one period.
    useCheckPeriod(1000);
    // Two workers, so that one stays free while a probe hangs on the held lock; otherwise the pool
    // itself would be reported as locked.
    auto pool = std::make_shared<ThreadPool>(0, 2);
    auto detector = std::make_shared<TDeadlockDetectorManager>();
    auto older = std::make_shared<TSMutex>("older");
    auto olderFree = std::make_shared<TSMutex>("olderFree");
    auto stuck = std::make_shared<TSMutex>("stuck");
    TLock newer("newer");
    // The order of registration decides the report. Of older (held), olderFree (free), stuck
    // (held) and newer (free), stuck is the deadlock, older is named as a potential one because it
    // is held and came earlier, and the two free ones aren't mentioned.
    auto olderUnit = detector->Register(older, "Peer _mutex");
    olderUnit->SetDescription("peer-7");
    auto olderFreeUnit = detector->Register(olderFree, "User _mutex");
    auto stuckUnit = detector->Register(stuck, "TCP Connection _mutex");
    stuckUnit->SetDescription("Incoming connection");
    auto newerUnit = detector->Register(&newer, "Lease client _mutex");
    // Optional, so that the locks can be let go by hand before the pool stops and not only at the
    // end of the scope.
    std::optional<Holder> holdOlder;
    std::optional<Holder> holdStuck;
    holdOlder.emplace(holding(older));
    holdStuck.emplace(holding(stuck));

    detector->Init(pool);
    detector->Start();
    ASSERT_TRUE(waitUntil([&] { return g_fatalCalls > 0; }, std::chrono::seconds(30))) << log.all();
    const std::string all = log.all();
    EXPECT_TRUE(log.contains("Deadlock in TCP Connection _mutex Incoming connection", "FATAL")) << all;
    EXPECT_TRUE(log.contains("Potential deadlock in Peer _mutex peer-7", "FATAL")) << all;
    EXPECT_FALSE(log.contains("User _mutex")) << all;
    EXPECT_FALSE(log.contains("Lease client _mutex")) << all;
    EXPECT_TRUE(log.contains("deadlockDetected==1", "FATAL")) << all;
    EXPECT_FALSE(log.contains("Thread pool is locked")) << all;
    detector->Stop();
    // The probe stuck on the held lock goes on once it is let go: the pool's
    // stop waits for it before the locks it checks go.
    holdStuck.reset();
    holdOlder.reset();
    pool->Stop();
}

TEST_F(DeadlockDetectorTest, APoolWhoseWorkersAllBlockIsReportedLocked)
{
    useCheckPeriod(100);
    // A single worker, so one blocking task is enough to take up the whole pool.
    auto pool = std::make_shared<ThreadPool>(0, 1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> blocking{false};
    struct Blocker : ThreadPoolCallbackInterface
    {
        std::shared_future<void> released;
        std::atomic<bool>* blocking;
        void ThreadPoolCallback() override
        {
            *blocking = true;
            released.wait();
        }
    };
    auto blocker = std::make_shared<Blocker>();
    blocker->released = released;
    blocker->blocking = &blocking;
    pool->AddTask(ThreadPoolTask(255, blocker, nullptr));
    // The detector may start only when the worker is really inside the blocker; before that a
    // probe could still get through.
    ASSERT_TRUE(waitUntil([&] { return blocking.load(); }));

    auto detector = std::make_shared<TDeadlockDetectorManager>();
    auto held = std::make_shared<TSMutex>("held");
    auto heldUnit = detector->Register(held, "Rdv _mutex");
    // The lock is held as well, so the report must name it although no worker is free to probe it.
    Holder holdIt(holding(held));
    detector->Init(pool);
    detector->Start();
    ASSERT_TRUE(waitUntil([&] { return g_fatalCalls > 0; }, std::chrono::seconds(30))) << log.all();
    EXPECT_TRUE(log.contains("!!!!!!!! Thread pool is locked !!!!!!!!!", "FATAL")) << log.all();
    EXPECT_TRUE(log.contains("Potential deadlock in Rdv _mutex", "FATAL")) << log.all();
    // Has to come before the pool's stop, which waits for the worker.
    release.set_value();
    pool->Stop();
}

TEST_F(DeadlockDetectorTest, ASecondInitReplacesThePoolAndStopEndsTheThread)
{
    useCheckPeriod(6000);
    auto detector = std::make_shared<TDeadlockDetectorManager>();
    auto first = std::make_shared<ThreadPool>(0, 1);
    auto second = std::make_shared<ThreadPool>(0, 1);
    detector->Init(first);
    // Init may be called again before Start; the later pool replaces the earlier one and the
    // change is logged.
    detector->Init(second);
    EXPECT_TRUE(log.contains("Second Init of TDeadlockDetectorManager, setting new value of threadPool", "DEBUG"));
    detector->Start();
    // A second Start while running must do nothing, which the single "Starting" line counted below
    // confirms.
    detector->Start();
    // No unit is registered, yet a round still finishes and logs its count.
    EXPECT_TRUE(waitUntil([&] { return log.contains("objects checked"); }));
    detector->Stop();
    // Compares whole texts, so longer lines that contain the word aren't counted.
    int starts = 0;
    for (const auto& text : log.texts())
        starts += text == "Starting";
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(log.contains("Stopping", "INFO"));
    first->Stop();
    second->Stop();
}
