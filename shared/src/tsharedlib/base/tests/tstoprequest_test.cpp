/*
 * Checks stop requests that a thread works under for the length of a Scope. The static current and
 * pause take no request: they go by the calling thread's innermost scope, and the end of a scope
 * brings back the one before. raise may come from another thread and wakes a pause under that
 * request.
 */
#include "base/tstoprequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

TEST(StopRequestTest, OnlyTheThreadsWorkUnderARaisedRequestIsAskedToStop)
{
    TStopRequest request;
    EXPECT_FALSE(TStopRequest::current()) << "outside a scope";
    {
        TStopRequest::Scope scope(request);
        EXPECT_FALSE(TStopRequest::current());
        request.raise();
        EXPECT_TRUE(TStopRequest::current());
        // launch::async forces a new thread; a deferred call would run on this one inside get and
        // see the raised request.
        EXPECT_FALSE(std::async(std::launch::async, [] { return TStopRequest::current(); }).get())
            << "another thread works under none";
        {
            TStopRequest inner;
            TStopRequest::Scope nested(inner);
            EXPECT_FALSE(TStopRequest::current()) << "the innermost request counts";
        }
        EXPECT_TRUE(TStopRequest::current()) << "the one before comes back";
        request.clear();
        EXPECT_FALSE(TStopRequest::current());
        request.raise();
    }
    EXPECT_FALSE(TStopRequest::current()) << "the scope's end leaves none";
}

// Far longer than a wake-up takes on a loaded machine, short enough that a
// pause nobody wakes fails the test soon, not by the suite's time-out (the
// future's end waits the pause out).
const int64_t kLongPause = 20LL * 1000 * 1000;

TEST(StopRequestTest, APauseEndsWhenItsWorkIsAskedToStop)
{
    TStopRequest request;
    EXPECT_FALSE(TStopRequest::pause(1000)) << "under none: a plain sleep";
    std::future<bool> paused = std::async(std::launch::async, [&] {
        TStopRequest::Scope scope(request);
        return TStopRequest::pause(kLongPause);
    });
    EXPECT_EQ(paused.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    // The order of raise and pause does not matter: a pause begun after the raise returns true at
    // once.
    request.raise();
    // Waits 10 of the pause's 20 seconds, so a pause that merely ran out cannot pass.
    ASSERT_EQ(paused.wait_for(std::chrono::microseconds(kLongPause / 2)), std::future_status::ready)
        << "woken, not at the pause's end";
    EXPECT_TRUE(paused.get());
    TStopRequest::Scope scope(request);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(TStopRequest::pause(kLongPause)) << "raised before: no sleep at all";
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::microseconds(kLongPause / 2));
}
