#include "base/tstoprequest.h"

#include <gtest/gtest.h>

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

TEST(StopRequestTest, APauseEndsWhenItsWorkIsAskedToStop)
{
    TStopRequest request;
    EXPECT_FALSE(TStopRequest::pause(1000)) << "under none: a plain sleep";
    std::future<bool> paused = std::async(std::launch::async, [&] {
        TStopRequest::Scope scope(request);
        return TStopRequest::pause(600LL * 1000 * 1000);
    });
    EXPECT_EQ(paused.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    request.raise();
    ASSERT_EQ(paused.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "woken, not ten minutes";
    EXPECT_TRUE(paused.get());
    TStopRequest::Scope scope(request);
    EXPECT_TRUE(TStopRequest::pause(600LL * 1000 * 1000)) << "raised before: no sleep at all";
}
