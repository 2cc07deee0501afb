/*
 * Drives ThreadPool with small callbacks that record what ran, in which order and on which thread.
 * Several order tests use one worker and pause the pool while they queue, so that the result
 * depends on the queue and not on timing. Blocker and Gate hold workers on purpose and are
 * released before their pool goes, because stopping a pool waits for running tasks. Some tests
 * change the process-wide time scale and restore it through a guard object. Others use the shared
 * pool of GetInstance(), which lives on from test to test.
 */
#include "base/threadpool.h"
#include "base/threadpoolhandover.h"
#include "base/tests/testsupport.h"
#include "base/ttimings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// Records the order in which callbacks ran, by their labels.
struct Journal {
    // Guards order, since workers add labels while the test thread polls get().
    std::mutex mutex;
    std::vector<int> order;
    void add(int label)
    {
        std::lock_guard<std::mutex> guard(mutex);
        order.push_back(label);
    }
    // Returns a copy made under the lock, so the caller can compare it while workers go on adding.
    std::vector<int> get()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return order;
    }
};

// Holds the journal by reference, so the journal has to outlive the tasks that may still run.
class Recorder : public ThreadPoolCallbackInterface
{
public:
    Recorder(Journal& journal, int label) : _journal(journal), _label(label) {}
    void ThreadPoolCallback() override { _journal.add(_label); }

private:
    Journal& _journal;
    int _label;
};

// Blocks until released; counts how many run at once.
class Blocker : public ThreadPoolCallbackInterface
{
public:
    void ThreadPoolCallback() override
    {
        // Raises most to the highest number of runs seen at once. A failed exchange loads the
        // current value into seen, so the loop ends as soon as another thread has stored as much:
        // with now 2 and seen 1 it stores 2, unless a third thread has already put 3 there.
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Counted before the wait: a test that sees started reach its number knows that so many
        // workers have been taken.
        ++started;
        std::unique_lock<std::mutex> lock(mutex);
        // open stays true after the release, so a run that comes later passes without blocking,
        // and a spurious wake-up goes back to waiting.
        released.wait(lock, [this] { return open; });
        --running;
        ++finished;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            open = true;
        }
        // One Blocker may hold several workers, so all of them are woken; notify_one would leave
        // the rest asleep.
        released.notify_all();
    }
    std::atomic<int> running{0}, most{0}, started{0}, finished{0};

private:
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
};

std::shared_ptr<Recorder> recorder(Journal& journal, int label)
{
    return std::make_shared<Recorder>(journal, label);
}

// apr_time_t counts in microseconds, so the offset is added without conversion.
apr_time_t inMicroseconds(int64_t microseconds)
{
    return apr_time_now() + microseconds;
}
}

TEST(ThreadPool, UntimedTasksRunByPriorityAfterThePauseIsCleared)
{
    // Declared before the pool and so destroyed after it: the pool's destructor waits for running
    // tasks, which may still write here.
    Journal journal;
    ThreadPool pool(0, 1);
    // Without the pause the worker could take the task of priority 10 before the one of 255 is in
    // the queue.
    pool.SetPaused(true);
    for (int priority : {10, 255, 127})
        pool.AddTask(ThreadPoolTask(priority, recorder(journal, priority), nullptr));
    pool.SetPaused(false);
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 3; }));
    EXPECT_EQ(journal.get(), (std::vector<int>{255, 127, 10}));
}

TEST(ThreadPool, EqualPriorityTasksRunInTheOrderAdded)
{
    Journal journal;
    ThreadPool pool(0, 1);
    pool.SetPaused(true);
    for (int label = 0; label < 50; ++label)
        pool.AddTask(ThreadPoolTask(label % 2 ? 200 : 100, recorder(journal, label), nullptr));
    pool.SetPaused(false);
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 50; }));
    // Odd labels have priority 200 and even ones 100, so the order is 1, 3, ... 49 and then 0, 2,
    // ... 48.
    std::vector<int> expected;
    for (int label = 1; label < 50; label += 2)
        expected.push_back(label);
    for (int label = 0; label < 50; label += 2)
        expected.push_back(label);
    EXPECT_EQ(journal.get(), expected);
}

// Timed tasks that fell due before untimed ones of their priority were made
// come first among them; a dozen priorities, twice over, as the queue is
// after it has run empty.
TEST(ThreadPool, DueTasksRunByPriorityThenTimeThenOrderAdded)
{
    struct Added {
        int label;
        int priority;
        int64_t dueSecondsAgo;  // 0: untimed
    };
    const std::vector<Added> added = {
        {1, 127, 0},  {2, 200, 0},  {3, 127, 3},  {4, 127, 0},  {5, 127, 2}, {6, 90, 0},  {7, 80, 0},
        {8, 70, 0},   {9, 60, 0},   {10, 50, 0},  {11, 40, 0},  {12, 30, 1}, {13, 20, 0}, {14, 10, 0},
        {15, 200, 5}, {16, 30, 0},  {17, 0, 0},
    };
    // At priority 200 label 15, due 5 s ago, goes before the untimed 2. At 127 come 3 (3 s ago)
    // and 5 (2 s ago), then the untimed 1 and 4 in the order added. At 30 the timed 12 goes before
    // 16.
    const std::vector<int> expected = {15, 2, 3, 5, 1, 4, 6, 7, 8, 9, 10, 11, 12, 16, 13, 14, 17};
    Journal journal;
    ThreadPool pool(0, 1);
    for (int round = 1; round <= 2; ++round) {
        pool.SetPaused(true);
        // One time for the whole round keeps the distances between the due times exact, however
        // long the adding takes.
        const apr_time_t now = apr_time_now();
        for (const Added& task : added)
            if (task.dueSecondsAgo == 0)
                pool.AddTask(ThreadPoolTask(task.priority, recorder(journal, task.label), nullptr));
            else
                pool.AddTask(ThreadPoolTask(task.priority, now - task.dueSecondsAgo * 1000000,
                                            recorder(journal, task.label), nullptr));
        pool.SetPaused(false);
        ASSERT_TRUE(waitUntil([&] { return journal.get().size() == round * added.size(); }));
        // The journal is not cleared between rounds: after the second it holds 34 labels, and only
        // the last 17 belong to this round.
        const std::vector<int> order = journal.get();
        EXPECT_EQ(std::vector<int>(order.end() - added.size(), order.end()), expected) << "round " << round;
    }
}

TEST(ThreadPool, ATaskDueLaterWaitsAndDoesNotHoldUpTasksDueNow)
{
    Journal journal;
    ThreadPool pool(0, 2);
    // With the tests' scale of 0.1 the three seconds become 0.3, which the two tasks due now must
    // beat.
    const int64_t delay = TTimings::scaled(3000000);
    const apr_time_t due = inMicroseconds(delay);
    pool.AddTask(ThreadPoolTask(255, due, recorder(journal, 1), nullptr));
    pool.AddTask(ThreadPoolTask(10, recorder(journal, 2), nullptr));
    // A due time that has just passed counts as due now, so this task does not wait either.
    pool.AddTask(ThreadPoolTask(recorder(journal, 3), apr_time_now() - 1000, nullptr));
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 2; }));
    // Checks the test's own speed as well: only before the due time does a count of two show that
    // task 1 is being held.
    EXPECT_LT(apr_time_now(), due);
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 3; }));
    EXPECT_GE(apr_time_now(), due);
    // Task 1 comes last in spite of its priority of 255: priority orders tasks that are due and
    // does not bring a later one forward.
    EXPECT_EQ(journal.get().back(), 1);
}

TEST(ThreadPool, UrgentTaskGetsOneWorkerBeyondTheMaximumOthersWait)
{
    ThreadPool pool(0, 1);
    auto busy = std::make_shared<Blocker>();
    pool.AddTask(ThreadPoolTask(127, busy, nullptr));
    ASSERT_TRUE(waitUntil([&] { return busy->started == 1; }));

    Journal journal;
    pool.AddTask(ThreadPoolTask(254, recorder(journal, 254), nullptr));
    // At 254 a task still waits for the one allowed worker; at 255 a second one is started. Both
    // counts are read right after AddTask(), so the pool has to count a new worker before that
    // call returns.
    EXPECT_EQ(pool.workerCount(), 1);
    pool.AddTask(ThreadPoolTask(255, recorder(journal, 255), nullptr));
    EXPECT_EQ(pool.workerCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 2; }));
    // The first worker is still held, as finished shows below, so the extra worker ran both: the
    // urgent task first, then the one that had been waiting.
    EXPECT_EQ(journal.get(), (std::vector<int>{255, 254}));
    EXPECT_EQ(busy->finished, 0);
    busy->release();
}

TEST(ThreadPool, AWorkerWhoseStartOutlastsTheIdleExpiryStillTakesTheQueuedTask)
{
    // An expiry of a microsecond: every worker is past it before it first
    // looks at the queue.
    struct Scale {
        // Initialised before the constructor body changes the scale, so it holds the value to be
        // restored.
        double old = TTimings::scale();
        Scale() { TTimings::setScale(1e-9); }
        ~Scale() { TTimings::setScale(old); }
    } tiny;
    Journal journal;
    ThreadPool pool(0, 1);
    for (int label = 0; label < 20; ++label) {
        // The next task is added only after the last one ran, when the worker may be just about to
        // end. The priorities alternate, so both an ordinary task and an urgent one meet that
        // moment.
        pool.AddTask(ThreadPoolTask(label % 2 ? 255 : 127, recorder(journal, label), nullptr));
        ASSERT_TRUE(waitUntil([&] { return journal.get().size() == static_cast<size_t>(label + 1); }))
            << "task " << label;
    }
}

TEST(ThreadPool, IdleWorkersEndAfterTheBurstDownToTheMinimum)
{
    ThreadPool pool(1, 4);
    auto block = std::make_shared<Blocker>();
    // One blocker queued four times keeps four workers busy at once, the pool's maximum.
    for (int i = 0; i < 4; ++i)
        pool.AddTask(ThreadPoolTask(127, block, nullptr));
    ASSERT_TRUE(waitUntil([&] { return block->started == 4; }));
    EXPECT_EQ(pool.workerCount(), 4);
    block->release();
    // An idle worker ends 2 to 3 idle waits after its last task.
    const auto limit = std::chrono::microseconds(4 * TTimings::get(TTimings::ThreadPoolWorkerExpiry));
    // The bound is four expiries plus a second of slack for a loaded machine.
    EXPECT_TRUE(waitUntil([&] { return pool.workerCount() == 1; },
                          std::chrono::duration_cast<std::chrono::milliseconds>(limit) + std::chrono::seconds(1)));
    EXPECT_EQ(pool.workerCount(), 1);
}

// Notes a number per thread it ran on: a thread started later gets a new
// one even where the system hands out an ended thread's id again.
class ThreadSerial : public ThreadPoolCallbackInterface
{
public:
    void ThreadPoolCallback() override
    {
        static std::atomic<int> next{1};
        // Initialised on a thread's first call only, so two equal numbers mean that one thread
        // served both runs.
        thread_local int serial = next++;
        std::lock_guard<std::mutex> guard(mutex);
        serials.push_back(serial);
    }
    std::vector<int> get()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return serials;
    }

private:
    std::mutex mutex;
    std::vector<int> serials;
};

namespace {
// Keeps its worker until released, noting which thread that is.
class Gate : public ThreadPoolCallbackInterface
{
public:
    void ThreadPoolCallback() override
    {
        // The id is stored under the lock and before entered is set. A test that has seen entered
        // may therefore call ranOn(), which gets the lock as soon as the wait below gives it up.
        std::unique_lock<std::mutex> lock(_mutex);
        on = std::this_thread::get_id();
        entered = true;
        _released.wait(lock, [this] { return _open; });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            _open = true;
        }
        _released.notify_all();
    }
    std::thread::id ranOn()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return on;
    }
    std::atomic<bool> entered{false};

private:
    std::mutex _mutex;
    std::condition_variable _released;
    std::thread::id on;
    bool _open = false;
};
}

// Each task wakes the worker that went to sleep last, whose caches are the
// warmest: one task after the other keeps that one worker, and the others,
// left asleep, end in time.
TEST(ThreadPool, ATaskWakesTheWorkerThatWentToSleepLast)
{
    // Idle waits far longer than the test: no worker wakes by its time.
    struct Scale
    {
        double old = TTimings::scale();
        Scale() { TTimings::setScale(1); }
        ~Scale() { TTimings::setScale(old); }
    } scale;
    ThreadPool pool(0, 3);
    std::vector<std::shared_ptr<Gate>> gates;
    // Each gate keeps its worker, so three tasks bring the pool to its three workers.
    for (int i = 0; i < 3; ++i) {
        gates.push_back(std::make_shared<Gate>());
        pool.AddTask(ThreadPoolTask(127, gates.back(), nullptr));
    }
    ASSERT_TRUE(waitUntil([&] { return gates[0]->entered && gates[1]->entered && gates[2]->entered; }));
    // To sleep in the order of the gates.
    for (int i = 0; i < 3; ++i) {
        gates[i]->release();
        // Without this wait the workers could fall asleep in another order, and the thread of
        // gates[2] would not surely be the last.
        ASSERT_TRUE(waitUntil([&] { return pool.sleepingWorkers() == i + 1; })) << i;
    }
    const std::thread::id last = gates[2]->ranOn();
    for (int round = 0; round < 5; ++round) {
        auto gate = std::make_shared<Gate>();
        pool.AddTask(ThreadPoolTask(127, gate, nullptr));
        ASSERT_TRUE(waitUntil([&] { return gate->entered.load(); })) << round;
        gate->release();
        EXPECT_EQ(gate->ranOn(), last) << round;
        // The worker has to be asleep again before the next round; a task added earlier could wake
        // one of the other two.
        ASSERT_TRUE(waitUntil([&] { return pool.sleepingWorkers() == 3; })) << round;
    }
}

TEST(ThreadPool, TheLastWorkerWaitsForATimedTaskInsteadOfReplacingItself)
{
    ThreadPool pool(0, 4);
    auto serial = std::make_shared<ThreadSerial>();
    pool.AddTask(ThreadPoolTask(127, serial, nullptr));
    ASSERT_TRUE(waitUntil([&] { return serial->get().size() == 1; }));
    // Idle again, so that the timed task starts no second worker.
    ASSERT_TRUE(waitUntil([&] { return pool.statisticsText().find("Number active threads0\n") != std::string::npos; }));
    // Due well past the worker expiry: an ending worker would have started
    // another to wait for it by then.
    const int64_t expiry = TTimings::get(TTimings::ThreadPoolWorkerExpiry);
    // Using the same callback object keeps both serial numbers in one list for the comparison
    // below.
    pool.AddTask(ThreadPoolTask(127, inMicroseconds(3 * expiry), serial, nullptr));
    ASSERT_TRUE(waitUntil([&] { return serial->get().size() == 2; },
                          std::chrono::milliseconds(3 * expiry / 1000) + std::chrono::seconds(5)));
    const std::vector<int> seen = serial->get();
    // A worker that ended and was replaced would have given the second run a new number.
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(pool.workerCount(), 1);
}

TEST(ThreadPool, RemoveTasksDropsOneCallbacksTasksAndKeepsTheOthersInOrder)
{
    Journal journal;
    ThreadPool pool(0, 1);
    pool.SetPaused(true);
    // The same object is queued six times between the others. RemoveTasks() goes by the callback's
    // pointer, so one call drops all six and leaves 6 of the 12 tasks.
    auto removed = recorder(journal, 99);
    for (int label = 0; label < 6; ++label) {
        pool.AddTask(ThreadPoolTask(127, recorder(journal, label), nullptr));
        pool.AddTask(ThreadPoolTask(127, removed, nullptr));
    }
    pool.RemoveTasks(removed.get());
    EXPECT_EQ(pool.queueLength(), 6u);
    pool.SetPaused(false);
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 6; }));
    EXPECT_EQ(journal.get(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(ThreadPool, StopDropsQueuedTasksAndLaterOnes)
{
    Journal journal;
    ThreadPool pool(0, 2);
    // The pause keeps task 1 in the queue until the stop; otherwise a worker might run it first.
    pool.SetPaused(true);
    pool.AddTask(ThreadPoolTask(127, recorder(journal, 1), nullptr));
    pool.Stop();
    pool.SetPaused(false);
    // After the stop neither lifting the pause nor adding a task may start a worker or fill the
    // queue.
    pool.AddTask(ThreadPoolTask(127, recorder(journal, 2), nullptr));
    EXPECT_EQ(pool.queueLength(), 0u);
    EXPECT_EQ(pool.workerCount(), 0);
    EXPECT_TRUE(journal.get().empty());
}

// A connection's last hold may be its queued task: its end removes the tasks
// of what it owned, from inside the pool's own drop of the queue.
class RemovesOnItsEnd : public ThreadPoolCallbackInterface
{
public:
    RemovesOnItsEnd(ThreadPool& pool, const ThreadPoolCallbackInterface* owned) : _pool(pool), _owned(owned) {}
    // Runs when the last holder lets go, which may be the pool itself. A pool that destroyed tasks
    // under a plain mutex it also takes in RemoveTasks(), or while walking its queue, would block
    // or break here.
    ~RemovesOnItsEnd() override { _pool.RemoveTasks(_owned); }
    void ThreadPoolCallback() override {}

private:
    ThreadPool& _pool;
    const ThreadPoolCallbackInterface* const _owned;
};

TEST(ThreadPool, ACallbackWhoseEndRemovesTasksMayBeDroppedByTheQueue)
{
    Journal journal;
    // Three ways by which the queue lets go of tasks; the row number is used below to tell the
    // expected rest.
    const std::vector<std::function<void(ThreadPool&, const ThreadPoolCallbackInterface*)>> drops = {
        [](ThreadPool& pool, const ThreadPoolCallbackInterface*) { pool.Stop(); },
        [](ThreadPool& pool, const ThreadPoolCallbackInterface*) { pool.ClearQueue(); },
        [](ThreadPool& pool, const ThreadPoolCallbackInterface* first) { pool.RemoveTasks(first); },
    };
    for (size_t row = 0; row < drops.size(); ++row) {
        ThreadPool pool(0, 1);
        pool.SetPaused(true);
        auto owned = recorder(journal, 1);
        const ThreadPoolCallbackInterface* first = nullptr;
        for (int i = 0; i < 8; ++i) {
            // This pointer goes at the end of the turn, so the two queued tasks are then the only
            // holders. One is due now and one in an hour, which covers timed and untimed tasks
            // alike.
            auto ending = std::make_shared<RemovesOnItsEnd>(pool, owned.get());
            first = first ? first : ending.get();
            pool.AddTask(ThreadPoolTask(127, ending, nullptr));
            pool.AddTask(ThreadPoolTask(ending, apr_time_now() + apr_time_from_sec(3600), nullptr));
            pool.AddTask(ThreadPoolTask(127, owned, nullptr));
        }
        drops[row](pool, first);
        // Each row starts with 24 tasks. In row 2 the first callback's 2 tasks are removed, and
        // its end then removes the 8 tasks of owned, which leaves 14. The other two rows empty the
        // queue.
        EXPECT_EQ(pool.queueLength(), row == 2 ? 7u * 2 : 0u) << row;
        // The callbacks still queued call the pool as they end, so they are dropped here while it
        // is whole.
        pool.Stop();
    }
    EXPECT_TRUE(journal.get().empty());
}

// Tells whether it ran, and when the pool let go of it.
class NotesItsEnd : public ThreadPoolCallbackInterface
{
public:
    NotesItsEnd(std::atomic<bool>& ran, std::atomic<bool>& ended) : _ran(ran), _ended(ended) {}
    ~NotesItsEnd() override { _ended = true; }
    void ThreadPoolCallback() override { _ran = true; }

private:
    std::atomic<bool>& _ran;
    std::atomic<bool>& _ended;
};

TEST(ThreadPool, StopWaitsForRunningTasks)
{
    auto block = std::make_shared<Blocker>();
    auto pool = std::make_unique<ThreadPool>(0, 3);
    for (int i = 0; i < 3; ++i)
        pool->AddTask(ThreadPoolTask(127, block, nullptr));
    ASSERT_TRUE(waitUntil([&] { return block->started == 3; }));
    // Queued behind the busy workers, held by the queue alone: its end shows
    // that the stop has begun (it drops the queue before it waits).
    std::atomic<bool> ran{false}, dropped{false};
    pool->AddTask(ThreadPoolTask(127, std::make_shared<NotesItsEnd>(ran, dropped), nullptr));
    ASSERT_EQ(pool->queueLength(), 1u);
    bool releasedAfterTheStopBegan = false;
    std::thread releaser([&] {
        // The workers are set free only once the stop has dropped the queue, or the stop might
        // find nothing left to wait for. If that wait times out, the release still follows, so the
        // test fails and does not hang.
        releasedAfterTheStopBegan = waitUntil([&] { return dropped.load(); });
        block->release();
    });
    // Destroying the pool stops it, and this returns only after the three held tasks have ended.
    pool.reset();
    EXPECT_EQ(block->finished, 3);
    releaser.join();
    // A plain bool is enough for this flag, because it is read only after the join.
    EXPECT_TRUE(releasedAfterTheStopBegan);
    EXPECT_FALSE(ran);
}

TEST(ThreadPool, ControllerChainRunsOneOwnersTasksOneAfterAnother)
{
    // The chain posts held-back tasks to the process-wide pool.
    std::shared_ptr<ThreadPool> pool = ThreadPool::GetInstance();
    auto first = std::make_shared<Blocker>();
    auto firstController = std::make_shared<ThreadPoolTask::SingleExecutionController>();
    ThreadPoolTask firstTask(127, first, nullptr);
    firstTask.SetSingleExecutionController(firstController);
    pool->AddTask(firstTask);
    ASSERT_TRUE(waitUntil([&] { return first->started == 1; }));

    // The creator's rule: while the previous controller is not idle, hold the
    // next task back on it.
    Journal journal;
    // -1 stands for "has not run", so it cannot be mistaken for a count of finished runs.
    std::atomic<int> firstFinishedWhenSecondRan{-1};
    struct Second : ThreadPoolCallbackInterface {
        std::function<void()> body;
        void ThreadPoolCallback() override { body(); }
    };
    auto second = std::make_shared<Second>();
    // The body refers to locals of this test, so the test has to wait for its run before it
    // returns.
    second->body = [&] { firstFinishedWhenSecondRan = first->finished.load(); journal.add(2); };
    ThreadPoolTask secondTask(127, second, nullptr);
    secondTask.SetSingleExecutionController(std::make_shared<ThreadPoolTask::SingleExecutionController>());
    // The precondition for holding back: Schedule() posts at once when the controller's task has
    // already finished.
    ASSERT_NE(firstController->IsRunning(), 0);
    // While the pool is paused, a posting made at once would wait in its
    // queue: held back, it is not there until the first has finished.
    pool->SetPaused(true);
    // The pool is shared with other tests, so the queue is compared with its length at this point
    // and not with zero.
    const size_t queued = pool->queueLength();
    firstController->Schedule(std::make_shared<ThreadPool::QueuedTask>(secondTask));
    EXPECT_EQ(pool->queueLength(), queued);

    EXPECT_TRUE(journal.get().empty());
    first->release();
    EXPECT_TRUE(waitUntil([&] { return pool->queueLength() == queued + 1; }));
    pool->SetPaused(false);
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 1; }));
    // The first task had already finished when the second read the counter, so the two did not
    // overlap.
    EXPECT_EQ(firstFinishedWhenSecondRan, 1);
    EXPECT_EQ(firstController->IsRunning(), ThreadPoolTask::SingleExecutionController::Finished);
}

TEST(ThreadPool, TasksSharingAControllerRunOnceBetweenThem)
{
    Journal journal;
    ThreadPool pool(0, 4);
    pool.SetPaused(true);
    auto controller = std::make_shared<ThreadPoolTask::SingleExecutionController>();
    for (int label = 0; label < 10; ++label) {
        ThreadPoolTask task(127, recorder(journal, label), nullptr);
        // All ten tasks share one controller, and the first to run uses it up; the other nine are
        // taken from the queue and do nothing.
        task.SetSingleExecutionController(controller);
        pool.AddTask(task);
    }
    pool.SetPaused(false);
    // The controller's state alone would not do, since up to nine tasks may still be queued after
    // the one that ran.
    ASSERT_TRUE(waitUntil([&] { return pool.queueLength() == 0 && controller->IsRunning() == 2; }));
    // Waits for tasks already taken from the queue, so a second run, if there were one, would be
    // in the journal before it is counted.
    pool.Stop();
    EXPECT_EQ(journal.get().size(), 1u);
}

TEST(ThreadPool, ScheduleAfterTheTaskFinishedPostsAtOnce)
{
    Journal journal;
    auto controller = std::make_shared<ThreadPoolTask::SingleExecutionController>();
    ThreadPoolTask task(127, recorder(journal, 1), nullptr);
    task.SetSingleExecutionController(controller);
    // Runs on the test's own thread without a pool, so the controller is surely finished when
    // Schedule() is called below.
    task.RunTask();
    task.RunTask();  // a task object runs once
    EXPECT_EQ(journal.get().size(), 1u);
    controller->Schedule(std::make_shared<ThreadPool::QueuedTask>(ThreadPoolTask(127, recorder(journal, 2), nullptr)));
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 2; }));
}

TEST(ThreadPool, StatisticsOfANewPoolShowTheCounts)
{
    ThreadPool pool(0, 10);
    testing::internal::CaptureStdout();
    pool.DumpStatistics();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Number idle threads0\nNumber active threads0\nMax number allowed threads10\nQueue length 0\n"
              "---------------------\n");
    EXPECT_EQ(ThreadPool::GetInstance()->GetMaxThreads(), 10);
    // A maximum of zero is ignored and the old one stays.
    pool.SetMaxThreads(0);
    EXPECT_EQ(pool.GetMaxThreads(), 10);
}

TEST(ThreadPool, AnExceptionInATaskLeavesTheWorkerUsable)
{
    struct Throwing : ThreadPoolCallbackInterface {
        void ThreadPoolCallback() override { throw std::runtime_error("task failed"); }
    };
    Journal journal;
    ThreadPool pool(0, 1);
    // Added first and with the higher priority, so the only worker meets it before the recorder.
    // An exception that left the thread would end the whole process through std::terminate.
    pool.AddTask(ThreadPoolTask(200, std::make_shared<Throwing>(), nullptr));
    pool.AddTask(ThreadPoolTask(100, recorder(journal, 1), nullptr));
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 1; }));
}

TEST(ThreadPool, ProcessWidePoolShrinksToNoWorkerAfterABurst)
{
    std::shared_ptr<ThreadPool> pool = ThreadPool::GetInstance();
    EXPECT_EQ(pool, ThreadPool::GetInstance());
    Journal journal;
    for (int label = 0; label < 30; ++label)
        pool->AddTask(ThreadPoolTask(127, recorder(journal, label), nullptr));
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 30; }));
    // None of the 30 tasks has the urgent priority 255, so no worker beyond the maximum of 10 is
    // started.
    EXPECT_LE(pool->workerCount(), 10);
    const auto limit = std::chrono::microseconds(2 * TTimings::get(TTimings::ThreadPoolWorkerExpiry));
    EXPECT_TRUE(waitUntil([&] { return pool->workerCount() == 0; },
                          std::chrono::duration_cast<std::chrono::milliseconds>(limit) + std::chrono::seconds(1)));
}

namespace {
// These flags are globals because std::atexit takes a plain function pointer, so its lambdas
// cannot capture anything.
std::atomic<bool> g_exiting{false};
std::atomic<bool> g_taskEnded{false};

// Runs until the process begins to exit.
class RunsIntoExit : public ThreadPoolCallbackInterface
{
public:
    std::atomic<bool> started{false};
    void ThreadPoolCallback() override
    {
        started = true;
        waitUntil([] { return g_exiting.load(); });
        // The task's last step: the handler that prints sees it set only if the stop waited for
        // the task.
        g_taskEnded = true;
    }
};
}

TEST(ThreadPool, TheSharedPoolIsStoppedAtExitAfterItsRunningTasks)
{
    // In this style the child starts the test program afresh. After a plain fork the shared pool
    // would be there without the threads that earlier tests gave it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The order rests on GetInstance() being called between the two registrations. At exit
    // g_exiting is set first, then the pool's stop waits for the task, and last the first handler
    // prints what it finds.
    EXPECT_EXIT(
        {
            // Handlers run last registered first: this one after the pool's stop.
            std::atexit([] { std::fprintf(stderr, g_taskEnded ? "ended before the pool stopped;" : "still running;"); });
            auto task = std::make_shared<RunsIntoExit>();
            ThreadPool::GetInstance()->AddTask(ThreadPoolTask(127, task, nullptr));
            // And this one before it.
            std::atexit([] { g_exiting = true; });
            waitUntil([&] { return task->started.load(); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "ended before the pool stopped;");
}

namespace {
// Queues itself again as its own last step until it has run `runs` times;
// before that, once, it queues `ahead` from inside the same run.
class Follower : public ThreadPoolCallbackInterface
{
public:
    Follower(ThreadPool& pool, int runs) : _pool(pool), _runs(runs) {}
    void ThreadPoolCallback() override
    {
        const int run = ++ran;
        // At priority 200 this task goes before the follower's own next run at 127, so the current
        // worker may take it and stay there.
        if (run == 1 && ahead)
            _pool.AddTask(ThreadPoolTask(200, ahead, nullptr));
        // With 200 runs, each of the runs 1 to 199 queues the next one and run 200 queues none.
        if (run < _runs)
            _pool.AddFollowingTask(ThreadPoolTask(127, self.lock(), nullptr));
    }
    // Weak, since a shared pointer to itself would keep the object alive for good. The test sets
    // it after make_shared, before the first run.
    std::weak_ptr<Follower> self;
    std::shared_ptr<ThreadPoolCallbackInterface> ahead;
    std::atomic<int> ran{0};

private:
    ThreadPool& _pool;
    const int _runs;
};
}

TEST(ThreadPool, AFollowingTaskRunsEveryTimeAlsoBehindATaskThatKeepsItsWorker)
{
    struct Case { const char* name; bool blockerAhead; };
    for (const Case& c : {Case{"alone", false}, Case{"behind a task that keeps its worker", true}}) {
        ThreadPool pool(0, 3);
        auto block = std::make_shared<Blocker>();
        auto follower = std::make_shared<Follower>(pool, 200);
        follower->self = follower;
        if (c.blockerAhead)
            follower->ahead = block;
        pool.AddTask(ThreadPoolTask(127, follower, nullptr));
        // The worker that takes the blocking task first never comes back to
        // the follower: another must be woken for it.
        EXPECT_TRUE(waitUntil([&] { return follower->ran == 200; })) << c.name << ": " << follower->ran;
        // The pool goes at the end of this turn and waits for its running tasks, so the held
        // worker has to be freed first.
        block->release();
        // From outside any task it is queued as any other task.
        Journal journal;
        pool.AddFollowingTask(ThreadPoolTask(127, recorder(journal, 7), nullptr));
        EXPECT_TRUE(waitUntil([&] { return journal.get() == std::vector<int>{7}; })) << c.name;
    }
}

namespace {
// Notes the thread it ran on under its label.
class ThreadNoter : public ThreadPoolCallbackInterface
{
public:
    explicit ThreadNoter(int label) : label(label) {}
    void ThreadPoolCallback() override
    {
        std::lock_guard<std::mutex> guard(mutex);
        ranOn.push_back(std::this_thread::get_id());
    }
    const int label;
    std::mutex mutex;
    // A list and not a single id, so that a task run twice can be told from one run once.
    std::vector<std::thread::id> ranOn;
};

// Adds two tasks due now (low, then high priority) and one due later under a
// handover, then passes `next` on and runs what it kept, as a poll that
// found work does.
class Finder : public ThreadPoolCallbackInterface
{
public:
    Finder(ThreadPool& pool, Journal& journal) : _pool(pool), _journal(journal) {}
    void ThreadPoolCallback() override
    {
        self = std::this_thread::get_id();
        ThreadPoolHandover handover(_pool);
        _pool.AddTask(ThreadPoolTask(100, low, nullptr));
        _pool.AddTask(ThreadPoolTask(200, high, nullptr));
        // Due a millisecond later, so it is not among the tasks kept for this worker; the test
        // asks only that it runs once.
        _pool.AddTask(ThreadPoolTask(100, inMicroseconds(1000), later, nullptr));
        handover.Pass(ThreadPoolTask(127, next, nullptr));
        handover.RunKept();
        // Taken after RunKept() but before this callback returns: both tasks due now must have run
        // by then, and the passed one must not.
        keptRanFirst = ranYet(*low) && ranYet(*high) && !ranYet(*next);
        _journal.add(0);
    }
    static bool ranYet(ThreadNoter& noter)
    {
        std::lock_guard<std::mutex> guard(noter.mutex);
        return !noter.ranOn.empty();
    }
    std::shared_ptr<ThreadNoter> low = std::make_shared<ThreadNoter>(1), high = std::make_shared<ThreadNoter>(2),
                                 later = std::make_shared<ThreadNoter>(3), next = std::make_shared<ThreadNoter>(4);
    std::thread::id self;
    std::atomic<bool> keptRanFirst{false};

private:
    ThreadPool& _pool;
    Journal& _journal;
};
}

TEST(ThreadPool, WorkFoundUnderAHandoverRunsOnItsWorkerAndTheNextTaskAfterIt)
{
    // The kept tasks are quick, whatever the machine's load.
    SecondToHandOver quick;
    // With three workers there are idle ones that could have taken the kept tasks; with one, the
    // passed task can only follow on the same thread.
    for (int workers : {3, 1}) {
        SCOPED_TRACE(workers);
        ThreadPool pool(workers, workers);
        Journal journal;
        auto finder = std::make_shared<Finder>(pool, journal);
        pool.AddTask(ThreadPoolTask(127, finder, nullptr));
        std::vector<std::shared_ptr<ThreadNoter>> all{finder->low, finder->high, finder->later, finder->next};
        // Asks for exactly one run each, so a task seen twice fails the wait just as a lost one
        // does.
        const auto ranOnce = [&] {
            for (const auto& noter : all) {
                std::lock_guard<std::mutex> guard(noter->mutex);
                if (noter->ranOn.size() != 1)
                    return false;
            }
            return true;
        };
        ASSERT_TRUE(waitUntil(ranOnce));
        const auto threadOf = [](const std::shared_ptr<ThreadNoter>& noter) {
            std::lock_guard<std::mutex> guard(noter->mutex);
            return noter->ranOn.front();
        };
        EXPECT_EQ(journal.get(), std::vector<int>{0});
        // Kept back and run right there before the finder ended, whether
        // other workers are idle or not, and the next task only after them.
        EXPECT_TRUE(finder->keptRanFirst.load());
        EXPECT_EQ(threadOf(finder->low), finder->self);
        EXPECT_EQ(threadOf(finder->high), finder->self);
    }
}

TEST(ThreadPool, KeptTasksRunByPriorityAndOutsideATaskNothingIsKept)
{
    ThreadPool pool(3, 3);
    Journal journal;
    // Kept: the higher priority first, though added second.
    struct Ordered : ThreadPoolCallbackInterface
    {
        Ordered(ThreadPool& pool, Journal& journal) : pool(pool), journal(journal) {}
        void ThreadPoolCallback() override
        {
            ThreadPoolHandover handover(pool);
            pool.AddTask(ThreadPoolTask(100, recorder(journal, 1), nullptr));
            pool.AddTask(ThreadPoolTask(200, recorder(journal, 2), nullptr));
            handover.Pass(ThreadPoolTask(127, recorder(journal, 9), nullptr));
            // Marks the moment before RunKept(): the 0 at the front of the expected order shows
            // that both tasks were held back until then.
            journal.add(0);
            handover.RunKept();
        }
        ThreadPool& pool;
        Journal& journal;
    };
    pool.AddTask(ThreadPoolTask(127, std::make_shared<Ordered>(pool, journal), nullptr));
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 4; }));
    std::vector<int> order = journal.get();
    // The passed task may run on another worker, so its 9 has no fixed place and is taken out
    // before the comparison.
    order.erase(std::remove(order.begin(), order.end(), 9), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));
    // Not on a worker of the pool: tasks are queued at once.
    Journal outside;
    {
        ThreadPoolHandover handover(pool);
        pool.AddTask(ThreadPoolTask(127, recorder(outside, 5), nullptr));
        // Waits while the handover is still alive, so task 5 cannot have been kept and only queued
        // at its end.
        EXPECT_TRUE(waitUntil([&] { return outside.get() == std::vector<int>{5}; }));
        // Outside a task there is no worker to hand over from, yet the passed task must still run.
        handover.Pass(ThreadPoolTask(127, recorder(outside, 6), nullptr));
        handover.RunKept();
    }
    EXPECT_TRUE(waitUntil([&] { return outside.get() == (std::vector<int>{5, 6}); }));
}
