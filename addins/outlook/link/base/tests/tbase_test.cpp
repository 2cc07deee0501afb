/*
 * Exercises the base layer's lock, thread and mailbox with real threads, judging them by captured
 * log lines and by the events handled. Small subclasses make the timing controllable: Sleeper ends
 * only when released, and Mailbox records the numbers it receives. Conditions that depend on
 * another thread are polled with waitUntil instead of being expected at once.
 */
#include "link/base/tbase.h"

#include "base/ttimings.h"

#include "tlogcapture.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

class NumberEvent : public wexmar::TEvent
{
public:
    explicit NumberEvent(int number) : TEvent(1), number(number) {}
    const int number;
};

class Mailbox : public wexmar::TMBoxThread
{
public:
    Mailbox() : TMBoxThread("addin.test.mailbox", 0, false) {}
    // Stops the thread while the members that handle() uses still exist.
    ~Mailbox() override { stop(); }

    std::vector<int> handled()
    {
        // The test reads the list while the mailbox thread may be adding to it, so it gets a copy
        // made under the mutex.
        std::lock_guard<std::mutex> guard(_mutex);
        return _handled;
    }

protected:
    void handle(wexmar::TEvent* event) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // The cast holds because these tests post nothing but NumberEvent.
        _handled.push_back(static_cast<NumberEvent*>(event)->number);
    }

private:
    std::mutex _mutex;
    std::vector<int> _handled;
};

TEST(AddinBase, TwoGuardsOnOneLockInOneThreadBothHold)
{
    wexmar::TLock lock("addin.test");
    wexmar::TLockGuard outer(lock);
    // Would never return if the lock refused its own owner; reaching SUCCEED is the whole check.
    wexmar::TLockGuard inner(lock);
    SUCCEED();
}

TEST(AddinBase, ALockItsOwnerLeftHeldIsTakenOverAndLogged)
{
    wexmar::TLock lock("addin.test");
    TLogCapture mutexLog("addin.mutex");
    // The thread ends holding the lock: its holder is never destroyed.
    alignas(wexmar::TLockGuard) unsigned char room[sizeof(wexmar::TLockGuard)];
    // Placement new builds the guard in raw storage, so no destructor runs at the end of the
    // thread and the lock stays held.
    std::thread([&] { new (room) wexmar::TLockGuard(lock); }).join();
    {
        wexmar::TLockGuard taken(lock);
        EXPECT_TRUE(taken.isLocked());
        EXPECT_TRUE(mutexLog.contains("abandoned mutex", "ERROR")) << mutexLog.all();
    }
    // Given back whole: another thread takes it without a word.
    const std::size_t lines = mutexLog.lines().size();
    // The line count must not change: a lock still marked as left behind would be logged once
    // more.
    std::thread([&] { wexmar::TLockGuard again(lock); }).join();
    EXPECT_EQ(mutexLog.lines().size(), lines);
}

// A thread that sleeps until it is stopped, and then ends once released.
class Sleeper : public wexmar::TThread
{
public:
    Sleeper() : TThread("addin.test.sleeper") {}
    ~Sleeper() override { stop(); }
    std::atomic<bool> release{false};

protected:
    void run() override
    {
        condition().wait();
        // Holds the thread back after the stop request, so the test can watch the join while it
        // waits.
        waitUntil([&] { return release.load(); });
    }
};

TEST(AddinBase, ThreadsLogTheirStartEndAndTheJoinsWait)
{
    const double scale = TTimings::scale();
    // Shortens the base layer's timings for this test; the old scale is put back below.
    TTimings::setScale(0.01);
    TLogCapture threadLog("thr.addin.test.sleeper", log4cxx::Level::getDebug());
    {
        Sleeper sleeper;
        sleeper.start();
        ASSERT_TRUE(waitUntil([&] { return threadLog.contains("thread started", "DEBUG"); }));
        // stop() does not return until the thread has ended, so it runs on a thread of its own
        // while the test checks the log and then sets release.
        std::thread stopper([&] { sleeper.stop(); });
        // The join goes on waiting while the thread has not ended.
        EXPECT_TRUE(waitUntil([&] { return threadLog.contains("waiting for exit", "DEBUG"); }));
        EXPECT_FALSE(threadLog.contains("thread exited"));
        sleeper.release = true;
        stopper.join();
    }
    TTimings::setScale(scale);
    std::vector<std::string> seen;
    // Repeated neighbouring lines are folded into one, since the number of waiting lines depends
    // on timing: A, B, B, C becomes A, B, C.
    for (const std::string& text : threadLog.texts())
        if (seen.empty() || seen.back() != text)
            seen.push_back(text);
    EXPECT_EQ(seen, (std::vector<std::string>{"thread started", "waiting for exit", "thread exited",
                                              "waiting for exit", "done waiting for exit"}))
        << threadLog.all();
}

TEST(AddinBase, MailboxHandlesEventsInPostingOrderAndStartsAgainAfterStop)
{
    Mailbox mailbox;
    mailbox.start();
    mailbox.post(new NumberEvent(1));
    mailbox.post(new NumberEvent(2));
    ASSERT_TRUE(waitUntil([&] { return mailbox.handled().size() == 2; }));
    mailbox.stop();
    mailbox.start();
    // Posted to the restarted thread; the list outlives the stop, so the final check covers both
    // runs in order.
    mailbox.post(new NumberEvent(3));
    ASSERT_TRUE(waitUntil([&] { return mailbox.handled().size() == 3; }));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), mailbox.handled());
}

}
