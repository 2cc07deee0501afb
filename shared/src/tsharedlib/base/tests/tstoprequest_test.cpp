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
