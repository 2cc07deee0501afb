/*
 * Drives mailbox threads from outside: a test posts numbered events, the handler records the
 * numbers on the mailbox's thread, and the test polls counters until the expected state is
 * reached. The same recording class serves threads that run until stopped and threads that end
 * when idle and are started again by the next post. Other cases watch the process's thread count
 * and memory over many restarts, what becomes of events left in a stopped mailbox, and where an
 * exception from a handler ends up.
 */
#include "base/tmboxthread.h"
#include "base/tests/testsupport.h"
#include "log/tfatalexception.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {
class NumberEvent : public TEvent
{
public:
    // The counter is optional and not owned; when given, it must outlive the event, whose
    // destructor increments it.
    NumberEvent(int number, std::atomic<int>* deleted = nullptr) : TEvent(1), number(number), _deleted(deleted) {}
    ~NumberEvent() override
    {
        if (_deleted)
            ++*_deleted;
    }
    std::string getName() const override { return "Number"; }
    const int number;

private:
    std::atomic<int>* _deleted;
};

class RecordingThread : public TMBoxThread
{
public:
    RecordingThread(int64_t timeout, bool stopWhenIdle)
        : TMBoxThread("Zorbel.Test.Mailbox", timeout, stopWhenIdle)
    {
    }
    // The thread has to end here, while the overrides, the mutex and the vector still exist; in
    // the base destructor they would already be gone.
    ~RecordingThread() override { stop(); }

    // Returns a copy taken under the mutex, so a test can walk it while the thread goes on
    // appending.
    std::vector<int> handled()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _handled;
    }
    std::atomic<int> timeouts{0};
    std::atomic<int> starts{0};
    std::atomic<int> count{0};

protected:
    void onStart() override { ++starts; }
    void handle(TEvent* event) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _handled.push_back(static_cast<NumberEvent*>(event)->number);
        // Raised after the number is stored, so a test that has seen count reach n finds at least
        // n numbers in handled().
        ++count;
    }
    void onTimeout() override { ++timeouts; }

private:
    std::mutex _mutex;
    std::vector<int> _handled;
};

// Linux lists one entry per thread of the process in this folder; "." and ".." are skipped. The
// result is 0 if the folder cannot be opened.
size_t threadCount()
{
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

long virtualMemoryKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The prefix "VmSize:" is 7 characters long, and stol skips the blanks after it and stops at
    // the unit: "VmSize:   12345 kB" gives 12345. Without such a line the result is 0.
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stol(line.substr(7));
    return 0;
}
}

TEST(TMBoxThread, HandlesEventsInPostingOrderFromSeveralPosters)
{
    RecordingThread thread(0, false);
    thread.start();
    const int perPoster = 200;
    std::vector<std::thread> posters;
    for (int p = 0; p < 3; ++p)
        posters.emplace_back([&thread, p] {
            // The number carries its poster: 2005 is event 5 of poster 2. This works while
            // perPoster stays below 1000.
            for (int i = 0; i < perPoster; ++i)
                thread.post(new NumberEvent(p * 1000 + i));
        });
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(waitUntil([&] { return thread.count == 3 * perPoster; }));
    // Each poster's events come out in the order that poster posted them.
    std::vector<int> last(3, -1);
    for (int number : thread.handled()) {
        const int poster = number / 1000;
        EXPECT_GT(number % 1000, last[poster]);
        last[poster] = number % 1000;
    }
}

TEST(TMBoxThread, TimeOutCallsOnTimeoutAndStopReturnsPromptlyWithoutOne)
{
    RecordingThread timed(20000, false);
    timed.start();
    EXPECT_TRUE(waitUntil([&] { return timed.timeouts >= 3; }));
    timed.stop();

    RecordingThread untimed(0, false);
    untimed.start();
    // Waits until the thread has really started, so that the time measured is that of stopping a
    // running thread and not one still on its way up.
    ASSERT_TRUE(waitUntil([&] { return untimed.starts == 1; }));
    const auto before = std::chrono::steady_clock::now();
    untimed.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    // Without a time-out, a wait ends without an event only on a wake-up.
    EXPECT_LE(untimed.timeouts, 1);
}

TEST(TMBoxThread, StopWhenIdleThreadEndsAndTheNextPostRestartsIt)
{
    RecordingThread thread(0, true);
    EXPECT_FALSE(thread.enabled());
    thread.post(new NumberEvent(1));
    // The count rises inside the handler, before the thread has ended its run. Waiting for
    // enabled() to turn false as well makes the next post a restart, which is why exactly 2 starts
    // are expected.
    ASSERT_TRUE(waitUntil([&] { return thread.count == 1 && !thread.enabled(); }));
    thread.post(new NumberEvent(2));
    ASSERT_TRUE(waitUntil([&] { return thread.count == 2; }));
    EXPECT_EQ(thread.handled(), (std::vector<int>{1, 2}));
    EXPECT_EQ(thread.starts, 2);
    ASSERT_TRUE(waitUntil([&] { return !thread.enabled(); }));
}

TEST(TMBoxThread, EventsPostedWhileItDecidesToStopAreAllHandled)
{
    RecordingThread thread(0, true);
    const int total = 2000;
    for (int i = 0; i < total; ++i) {
        thread.post(new NumberEvent(i));
        // Yielding on every seventh post varies the timing, so that some posts can meet a busy
        // thread and others one that is just going idle.
        if (i % 7 == 0)
            std::this_thread::yield();
    }
    ASSERT_TRUE(waitUntil([&] { return thread.count == total; }));
    std::vector<int> handled = thread.handled();
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(handled[static_cast<size_t>(i)], i);
}

TEST(TMBoxThread, RestartingAThousandTimesKeepsThreadsAndMemoryFlat)
{
    RecordingThread thread(0, true);
    // Warm up once so that lazily made objects are not counted.
    thread.post(new NumberEvent(0));
    // Waits for isRunning() and not just enabled(), so that the ending warm-up thread is not part
    // of the baseline counts.
    ASSERT_TRUE(waitUntil([&] { return thread.count == 1 && !thread.isRunning(); }));
    const size_t threadsBefore = threadCount();
    const long memoryBefore = virtualMemoryKb();

    size_t mostThreads = 0;
    for (int i = 1; i <= 1000; ++i) {
        thread.post(new NumberEvent(i));
        // The warm-up event was counted too, hence i + 1 here and 1001 starts after 1000 rounds.
        ASSERT_TRUE(waitUntil([&] { return thread.count == i + 1 && !thread.enabled(); }));
        mostThreads = std::max(mostThreads, threadCount());
    }
    ASSERT_TRUE(waitUntil([&] { return !thread.isRunning(); }));
    EXPECT_EQ(thread.starts, 1001);
    // A round waits only for enabled() to turn false, so the previous thread may still be ending
    // when the next one runs; the margin of two allows for that.
    EXPECT_LE(mostThreads, threadsBefore + 2);
    ASSERT_TRUE(waitUntil([&] { return threadCount() <= threadsBefore; }));
    // Leaked threads would each keep a stack of megabytes.
    EXPECT_LT(virtualMemoryKb() - memoryBefore, 64 * 1024);
}

TEST(TMBoxThread, CheckStoppedDeletesQueuedEventsAndAssertsWhileRunning)
{
    std::atomic<int> deleted{0};
    RecordingThread thread(0, false);
    thread.start();
    EXPECT_THROW(thread.checkStopped(), std::runtime_error);
    thread.stop();
    // Posted after stop(), these events stay in the queue: checkStopped() deletes all 5, and count
    // remains 0 because none reaches the handler.
    for (int i = 0; i < 5; ++i)
        thread.post(new NumberEvent(i, &deleted));
    thread.checkStopped();
    EXPECT_EQ(deleted, 5);
    EXPECT_EQ(thread.count, 0);
}

namespace {
// The hook is a plain function pointer and cannot capture, so its records are global. The mutex is
// needed because the hook can run on the failing thread while the test polls.
std::mutex g_fatalMutex;
std::vector<std::string> g_fatal;

int recordFatal(const TExceptionInfo* info)
{
    std::lock_guard<std::mutex> guard(g_fatalMutex);
    g_fatal.push_back(info ? info->what : "");
    return 0;
}

std::vector<std::string> fatalSeen()
{
    std::lock_guard<std::mutex> guard(g_fatalMutex);
    return g_fatal;
}

class FailingThread : public TMBoxThread
{
public:
    FailingThread() : TMBoxThread("Zorbel.Test.FailingMailbox", 0, false) {}
    ~FailingThread() override { stop(); }

protected:
    void handle(TEvent*) override { throw std::runtime_error("handler failed"); }
};
}

TEST(TMBoxThread, AnExceptionEscapingAHandlerReachesTheFatalExceptionHook)
{
    setFatalExceptionHook(&recordFatal);
    FailingThread thread;
    thread.start();
    thread.post(new NumberEvent(1));
    EXPECT_TRUE(waitUntil([] { return !fatalSeen().empty(); }));
    // The hook is taken off only after the thread has ended, so it stays in place while the
    // exception is being reported.
    EXPECT_TRUE(waitUntil([&] { return !thread.isRunning(); }));
    setFatalExceptionHook(nullptr);
    EXPECT_EQ(fatalSeen(), std::vector<std::string>{"handler failed"});
}
