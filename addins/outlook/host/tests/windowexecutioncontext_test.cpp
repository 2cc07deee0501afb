/*
 * Tests a queue that runs posted items one at a time on the thread serving a HostUiLoop. Items are
 * held until Start() and need a loop that is being served, so a test runs the loop itself or gives
 * it a thread. PostAndWait() blocks its caller until the item has returned, the queue is stopped
 * or the wait is ended. In the tests about order, the items log themselves in ran.
 */
#include "host/windowexecutioncontext.h"
#include "platform/hostuiloop.h"

#include "tlogcapture.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace wexmar {
namespace {

class WorkQueue : public ::testing::Test
{
protected:
    // Runs the loop on this thread until the item posted last has run.
    void runAll()
    {
        bool finished = false;
        ASSERT_TRUE(queue.Post([&] { finished = true; }));
        loop.runUntil([&] { return finished; });
    }

    // Has to be declared before queue, which is bound to it: members are destroyed in reverse
    // order, so queue goes while loop still exists.
    HostUiLoop loop;
    WindowExecutionContext queue{loop};
    std::vector<std::string> ran;
};

TEST_F(WorkQueue, ItemsPostedBeforeTheStartRunInOrderAfterIt)
{
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(queue.Post([this, name] { ran.push_back(name); }));
    EXPECT_EQ(S_OK_RESULT, queue.Start());
    runAll();
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), ran);
}

TEST_F(WorkQueue, AnItemThatPostsAnotherSeesItRunAfterItReturned)
{
    ASSERT_EQ(S_OK_RESULT, queue.Start());
    queue.Post([this] {
        ran.push_back("first begins");
        queue.Post([this] { ran.push_back("second"); });
        ran.push_back("first ends");
    });
    // runAll() would not do here: its marker would be queued before the first item runs, and so
    // ahead of "second".
    loop.runUntil([this] { return ran.size() == 3; });
    EXPECT_EQ((std::vector<std::string>{"first begins", "first ends", "second"}), ran);
}

TEST_F(WorkQueue, ANestedLoopInsideAnItemDoesNotRunTheNextItem)
{
    TLogCapture log("addin.wec");
    ASSERT_EQ(S_OK_RESULT, queue.Start());
    const int dialog = loop.createWindow();
    queue.Post([&] {
        // A modal dialog: its loop serves the thread's messages until it closes.
        bool closed = false;
        // This message goes to the dialog's own window and not through the queue, so the nested
        // loop can end while the waiting item is held back.
        loop.postMessage(dialog, [&] { closed = true; });
        loop.runUntil([&] { return closed; });
        ran.push_back("dialog closed");
    });
    queue.Post([this] { ran.push_back("waiting item"); });
    runAll();
    EXPECT_EQ((std::vector<std::string>{"dialog closed", "waiting item"}), ran);
    EXPECT_TRUE(log.contains("WindowExecutionContext does not support recursion", "FATAL"));
}

TEST_F(WorkQueue, AWaitingCallerGetsTheResultOfItsItem)
{
    ASSERT_EQ(S_OK_RESULT, queue.Start());
    // The call blocks until the item has run, so it needs a thread of its own while this one
    // serves the loop.
    auto caller = std::async(std::launch::async, [this] { return queue.PostAndWait([] { return 200; }); });
    // The caller's item is the only thing that can end this loop.
    bool answered = false;
    // The watcher reports the finished caller by a message, so answered is set on the thread that
    // runs the loop and needs no atomic.
    std::thread watcher([&] {
        caller.wait();
        loop.postMessage(loop.createWindow(), [&] { answered = true; });
    });
    loop.runUntil([&] { return answered; });
    watcher.join();
    EXPECT_EQ(200, caller.get());
}

TEST_F(WorkQueue, AStopEndsAWaitingCallerAndLaterPostsFailAtOnce)
{
    // Not started: the caller's item can never run, so only the stop ends its wait.
    std::atomic<bool> itemRan{false};
    auto caller = std::async(std::launch::async, [&] {
        return queue.PostAndWait([&] {
            itemRan = true;
            return 200;
        });
    });
    // Waiting until the item is queued makes sure that the stop meets a caller that has already
    // posted.
    ASSERT_TRUE(waitUntil([this] { return queue.Pending() == 1; }));
    EXPECT_EQ(S_OK_RESULT, queue.Stop());
    EXPECT_EQ(WindowExecutionContext::kStopped, caller.get());
    EXPECT_FALSE(queue.Post([&] { itemRan = true; }));
    // This runs on the test's own thread with no loop being served, so it would hang if a stopped
    // queue still took items.
    EXPECT_EQ(WindowExecutionContext::kStopped, queue.PostAndWait([] { return 200; }));
    EXPECT_FALSE(itemRan.load());
}

TEST_F(WorkQueue, AnEndedWaitDropsItsCallButACallThatHasBegunIsWaitedFor)
{
    ASSERT_EQ(S_OK_RESULT, queue.Start());
    // The loop gets a thread of its own because the test's thread has to watch the calls and
    // release them.
    std::thread ui([this] { loop.run(); });
    std::atomic<bool> began{false}, release{false}, lateRan{false};
    auto running = WindowExecutionContext::NewWaiter();
    auto first = std::async(std::launch::async, [&] {
        return queue.PostAndWait(
            [&] {
                began = true;
                // Let go at once when all is well; a queued wait that is not
                // ended waits behind this one, and fails the test after this
                // bound rather than by the suite's time-out.
                waitUntil([&] { return release.load(); }, std::chrono::seconds(20));
                return 200;
            },
            running);
    });
    ASSERT_TRUE(waitUntil([&] { return began.load(); }));
    // Behind the running call: its wait ends before it begins.
    auto queued = WindowExecutionContext::NewWaiter();
    auto second = std::async(std::launch::async, [&] {
        return queue.PostAndWait(
            [&] {
                lateRan = true;
                return 300;
            },
            queued);
    });
    // The pending item is the second call; it has to be queued before its wait is ended, or the
    // test would not cover a queued call.
    ASSERT_TRUE(waitUntil([this] { return queue.Pending() == 1; }));
    queue.EndWait(queued);
    queue.EndWait(running);
    // Fetched before release is set: the first call still holds the loop's thread, so this answer
    // cannot come from running the second.
    EXPECT_EQ(WindowExecutionContext::kStopped, second.get());
    release = true;
    EXPECT_EQ(200, first.get());
    // This item is queued behind the second call, so once it has run, the second call's turn has
    // passed and lateRan is final.
    std::atomic<bool> drained{false};
    ASSERT_TRUE(queue.Post([&] { drained = true; }));
    EXPECT_TRUE(waitUntil([&] { return drained.load(); }));
    EXPECT_FALSE(lateRan.load());
    loop.quit();
    ui.join();
}

TEST_F(WorkQueue, ItemsQueuedAtTheStopDoNotRunAndASecondStartServesNewPosts)
{
    ASSERT_EQ(S_OK_RESULT, queue.Start());
    // No loop is served between this post and the stop, so the item is certain to be still queued
    // when Stop() comes.
    queue.Post([this] { ran.push_back("dropped"); });
    EXPECT_EQ(S_OK_RESULT, queue.Stop());
    EXPECT_EQ(0, queue.Clear());
    ASSERT_EQ(S_OK_RESULT, queue.Start());
    queue.Post([this] { ran.push_back("after restart"); });
    runAll();
    // An item that survived the stop would have run before the marker of runAll() and would show
    // up here as "dropped".
    EXPECT_EQ((std::vector<std::string>{"after restart"}), ran);
}

}
}
