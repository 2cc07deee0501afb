#include "base/threadpool.h"
#include "base/tmemorycounter.h"
#include "base/tmemorycounts.h"
#include "base/tmemoryprofiler.h"
#include "base/tests/testsupport.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {
struct Counted {
    TMemoryCounter counter{"ZTestCounted"};
};

std::string lineOf(const std::string& text, const std::string& name)
{
    const size_t start = text.find("\n" + name + " ");
    if (start == std::string::npos)
        return std::string();
    return text.substr(start + 1, text.find('\n', start + 1) - start - 1);
}
}

TEST(TMemoryProfiler, CountsLiveAndMadeInstancesAndCopies)
{
    auto counter = TMemoryProfiler::GetInstance()->getCounter("ZTestCounted");
    const int current = counter->current();
    const int total = counter->total();
    {
        Counted a, b;
        {
            Counted c;
        }
        EXPECT_EQ(counter->current() - current, 2);
        EXPECT_EQ(counter->total() - total, 3);
        Counted copy(a);
        EXPECT_EQ(counter->current() - current, 3);
        EXPECT_EQ(counter->total() - total, 4);
        const std::string line = lineOf(TMemoryProfiler::GetInstance()->countsText(), "ZTestCounted");
        EXPECT_EQ(line, "ZTestCounted current " + std::to_string(current + 3) + " total " + std::to_string(total + 4));
    }
    EXPECT_EQ(counter->current(), current);
}

TEST(TMemoryProfiler, OneNameCountsInOneCounterHoweverAndWhereverItIsGiven)
{
    auto counter = TMemoryProfiler::GetInstance()->getCounter("ZTestNamedTwice");
    const int total = counter->total();
    static const char elsewhere[] = "ZTestNamedTwice";  // the same text at another address
    {
        TMemoryCounter literal("ZTestNamedTwice");
        TMemoryCounter array(elsewhere);
        TMemoryCounter text(std::string("ZTestNamedTwice"));
        std::thread other([] { TMemoryCounter onAnotherThread("ZTestNamedTwice"); });
        other.join();
        EXPECT_EQ(counter->total() - total, 4);
        EXPECT_EQ(counter->current(), 3);
    }
    EXPECT_EQ(counter->current(), 0);
}

// More names than a thread keeps at hand, made in turns that push each
// other out: every object still counts in its own name's counter.
TEST(TMemoryProfiler, ManyNamesOnOneThreadEachCountInTheirOwn)
{
    static char names[40][16];
    std::vector<TMemoryProfiler::Counter*> counters;
    std::vector<int> totals;
    for (int i = 0; i < 40; ++i) {
        std::snprintf(names[i], sizeof names[i], "ZTestMany%02d", i);
        counters.push_back(TMemoryProfiler::GetInstance()->getCounter(names[i]));
        totals.push_back(counters.back()->total());
    }
    {
        std::vector<std::unique_ptr<TMemoryCounter>> held;
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < 40; ++i)
                held.push_back(std::make_unique<TMemoryCounter>(names[round == 1 ? 39 - i : i]));
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(counters[i]->current(), 3) << names[i];
            EXPECT_EQ(counters[i]->total() - totals[i], 3) << names[i];
        }
    }
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(counters[i]->current(), 0) << names[i];
}

// Each thread counts on its own; the counts must still add up wherever an
// object is made and dropped, after its threads have ended, and for a
// counter past the room a thread keeps for its own counts (made unnamed, so
// that no dump lists it).
TEST(TMemoryProfiler, CountsAddUpAcrossThreadsAndAfterTheyEnd)
{
    TMemoryProfiler::Counter* named = TMemoryProfiler::GetInstance()->getCounter("ZTestAcrossThreads");
    TMemoryProfiler::Counter* pastTheRoom = nullptr;
    for (int i = 0; i < 64 * 64 + 1; ++i)
        pastTheRoom = TMemoryCounts::newCounter();
    for (TMemoryProfiler::Counter* counter : {named, pastTheRoom}) {
        SCOPED_TRACE(counter == named ? "named" : "past the room");
        const int current = counter->current();
        const int total = counter->total();
        int made = 0;
        std::thread maker([&] {
            for (; made < 10; ++made)
                counter->increment();
        });
        maker.join();
        EXPECT_EQ(counter->current() - current, 10);
        EXPECT_EQ(counter->total() - total, 10);
        std::thread dropper([&] {
            for (; made > 4; --made)
                counter->decrement();
            counter->increment();
            EXPECT_EQ(counter->current() - current, 5);
            counter->decrement();
        });
        dropper.join();
        EXPECT_EQ(counter->current() - current, 4);
        EXPECT_EQ(counter->total() - total, 11);
        for (; made > 0; --made)
            counter->decrement();
        EXPECT_EQ(counter->current(), current);
        EXPECT_EQ(counter->total() - total, 11);
    }
    EXPECT_EQ(lineOf(TMemoryProfiler::GetInstance()->countsText(), "ZTestAcrossThreads"),
              "ZTestAcrossThreads current " + std::to_string(named->current()) + " total " +
                  std::to_string(named->total()));
    EXPECT_EQ(named->current(), 0);
}

// An object a thread holds past the end of its own cells (a thread_local
// made before its first count goes after them) still counts, in the counter.
TEST(TMemoryProfiler, AnObjectDroppedAfterItsThreadsCellsEndedStillCounts)
{
    TMemoryProfiler::Counter* counter = TMemoryProfiler::GetInstance()->getCounter("ZTestLateDrop");
    const int current = counter->current();
    std::thread late([] {
        thread_local std::unique_ptr<TMemoryCounter> held;
        std::unique_ptr<TMemoryCounter>& made = held;  // made before the first count
        made = std::make_unique<TMemoryCounter>("ZTestLateDrop");
        // Once more, so that its cell is the one the thread keeps at hand.
        TMemoryCounter("ZTestLateDrop");
    });
    late.join();
    EXPECT_EQ(counter->current(), current);
}

TEST(TMemoryProfiler, ListsClassNamesInAscendingOrder)
{
    TMemoryCounter b("ZTestB"), a("ZTestA"), c("ZTestC");
    const std::string text = TMemoryProfiler::GetInstance()->countsText();
    EXPECT_EQ(text.rfind("Memory Profiler Counts\n", 0), 0u);
    EXPECT_LT(text.find("ZTestA "), text.find("ZTestB "));
    EXPECT_LT(text.find("ZTestB "), text.find("ZTestC "));
}

// The profiler is process-wide and starts once, so one test walks its life.
TEST(TMemoryProfiler, DumpsOnlyWhileRunningAndRepeatsOnThePool)
{
    TLogCapture capture("Zorbel.P2P.MemoryProfiler");
    auto profiler = TMemoryProfiler::GetInstance();
    // The profiler keeps the first pool it is given for the whole process.
    static auto pool = std::make_shared<ThreadPool>(0, 2);
    auto otherPool = std::make_shared<ThreadPool>(0, 2);

    profiler->Dump(true);
    EXPECT_TRUE(capture.lines().empty());

    const int64_t interval = 20000;
    profiler->StartDump(interval, pool);
    profiler->StartDump(10 * interval, otherPool);
    profiler->ScheduleDump();
    // Several periodic dumps at TRACE, on the first pool.
    ASSERT_TRUE(waitUntil([&] { return capture.lines().size() >= 3; }));
    EXPECT_EQ(capture.lines().front().level, "TRACE");
    EXPECT_EQ(otherPool->queueLength(), 0u);

    profiler->Dump(true);
    EXPECT_TRUE(capture.contains("Memory Profiler Counts", "FATAL"));

    profiler->StopDump();
    ASSERT_TRUE(waitUntil([&] { return pool->queueLength() == 0; }));
    const size_t after = capture.lines().size();
    profiler->Dump(true);
    EXPECT_EQ(capture.lines().size(), after);
}
