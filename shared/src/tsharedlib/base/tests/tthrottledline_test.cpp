/*
 * Checks a line that is written for the first event and then at most once per period, standing for
 * the events since the last one. note runs the given function only when the line is due and hands
 * it a Since, which carries the count and, when streamed, words the line's ending. The periods
 * follow the TTimings scale, which the tests change and put back.
 */
#include "base/tthrottledline.h"

#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
struct Scale
{
    // The member old is already set when this body runs, so it keeps the scale from before the
    // change.
    explicit Scale(double factor) { TTimings::setScale(factor); }
    ~Scale() { TTimings::setScale(old); }
    const double old = TTimings::scale();
};

// The events the line stands for when it is due, else 0.
uint64_t noted(TThrottledLine& line)
{
    // Stays 0 when note does not run the function. The function writes to this local by reference,
    // so it has to run before note returns.
    uint64_t events = 0;
    line.note([&](const TThrottledLine::Since& since) { events = since.events(); });
    return events;
}
}

TEST(TThrottledLine, TheFirstEventIsWrittenAtOnceAndTheRestOncePerPeriodWithTheirCount)
{
    Scale slow(1);
    TThrottledLine refusals(TTimings::HttpRefusalLogPeriod, {"connection", "refused"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1u, noted(refusals));
    uint64_t events = 0;
    for (int i = 0; i < 9; ++i) {
        const uint64_t written = noted(refusals);
        ++events;
        // The silence is demanded only up to 900 milliseconds, so a slow run cannot fail it. If a
        // line does come later, it has covered the events counted here, and counting starts over.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(900))
            EXPECT_EQ(0u, written);
        else if (written)
            events = 0;
    }
    // Once the period has passed, the next event stands for every one since.
    Scale fast(0.01);
    uint64_t written = 0;
    ASSERT_TRUE(waitUntil([&] {
        // The event that makes the line due belongs to its count: nine silent events and a tenth
        // that is written give 10.
        ++events;
        written = noted(refusals);
        return written != 0;
    }));
    EXPECT_EQ(events, written);
}

TEST(TThrottledLine, ThreadsAtOnceGetOneLinePerPeriod)
{
    // A period a hundred times longer outlasts the threads' work, so no second line can fall due.
    Scale slow(100);
    TThrottledLine refusals(TTimings::HttpRefusalLogPeriod, {"connection", "refused"});
    std::atomic<uint64_t> lines{0};
    std::atomic<uint64_t> sum{0};
    std::atomic<uint64_t> texts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                refusals.note([&](const TThrottledLine::Since& since) {
                    ++lines;
                    sum += since.events();
                    std::ostringstream text;
                    text << "refused" << since;
                    // Adds 1 for each text built, so the sum shows how often the formatting ran.
                    texts += !text.str().empty();
                });
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(1u, lines.load());
    // The one line stands for the first event alone; the later 3999 wait for a line that is not
    // due within the test.
    EXPECT_EQ(1u, sum.load());
    EXPECT_EQ(1u, texts.load()) << "the text is built only for the line written";
}

// How a line ends, as the receivers' and the peer port's lines read.
TEST(TThrottledLine, TheCountReadsAsTheLineNamesItsEvents)
{
    struct Case
    {
        TThrottledLine::Tally tally;
        uint64_t events;
        std::string text;
    };
    // The noun gets an "s" unless the count is 1, and the second word may be left out. With false
    // as third value a single event adds nothing, while 7 still gives the bare number. The ending
    // brings its own leading space, so it can follow the text directly.
    const Case cases[] = {
        {{"connection", "refused"}, 1, " (1 connection refused since the last report)"},
        {{"request", "refused"}, 3, " (3 requests refused since the last report)"},
        {{"message", "dropped"}, 100000, " (100000 messages dropped since the last report)"},
        {{"connection"}, 2, " (2 connections since the last report)"},
        {{"time"}, 1, " (1 time since the last report)"},
        {{nullptr, nullptr, false}, 1, ""},
        {{nullptr, nullptr, false}, 7, " (7 since the last report)"},
    };
    for (const Case& c : cases) {
        std::ostringstream text;
        text << TThrottledLine::Since(c.tally, c.events);
        EXPECT_EQ(c.text, text.str()) << c.events;
    }
}
