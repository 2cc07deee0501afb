/*
 * Checks when a search request allows its next attempt, when it counts as done and how requests
 * compare. Most times are passed in, so the edges of the interval are exact to the microsecond;
 * one test waits on the real clock instead. The time scale is shared by the whole process, so a
 * test that changes it holds a ScaledTime until its end.
 */
#include "base/ttimings.h"
#include "services/externalsearchrequest.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <set>

namespace {
// Runs a test with the time scale given and restores the old one.
class ScaledTime
{
public:
    // The old scale is read before the new one is set, and the destructor puts it back even when
    // an ASSERT leaves the test early.
    explicit ScaledTime(double factor) : _saved(TTimings::scale()) { TTimings::setScale(factor); }
    ~ScaledTime() { TTimings::setScale(_saved); }

private:
    double _saved;
};
}

TEST(ExternalSearchRequest, TwoServerAttemptsAnIntervalApartThenDone)
{
    ScaledTime scale(0.25);
    const int64_t interval = TTimings::get(TTimings::P2PSearchAttemptInterval);
    ASSERT_EQ(interval, 10 * 1000000);  // 40 s at a quarter
    const int64_t start = apr_time_now();

    ExternalSearchRequest request{P2PUserId("u1")};
    EXPECT_EQ(request.NextAttempt(start), ExternalSearchRequest::Server);
    request.RecordAttempt(ExternalSearchRequest::Server, start);
    EXPECT_FALSE(request.IsDone());
    // One microsecond short of the 10 s nothing is due; at exactly 10 s the second attempt is.
    EXPECT_EQ(request.NextAttempt(start + interval - 1), ExternalSearchRequest::None);
    EXPECT_EQ(request.NextAttempt(start + interval), ExternalSearchRequest::Server);
    request.RecordAttempt(ExternalSearchRequest::Server, start + interval);
    EXPECT_TRUE(request.IsDone());
    EXPECT_EQ(request.NextAttempt(start + 100 * interval), ExternalSearchRequest::None);
}

TEST(ExternalSearchRequest, OnThePlainClockTheSecondAttemptComesDue)
{
    ScaledTime scale(0.001);  // 40 ms
    ExternalSearchRequest request{P2PPeerId("p1")};
    request.RecordAttempt(ExternalSearchRequest::Server);
    EXPECT_TRUE(waitUntil([&] { return request.NextAttempt() == ExternalSearchRequest::Server; }));
    EXPECT_FALSE(request.IsByUser());
}

TEST(ExternalSearchRequest, NetworkAndOtherKindsCountNoServerAttempt)
{
    const int64_t now = apr_time_now();
    ExternalSearchRequest request{P2PUserId("u1")};
    // Two attempts are recorded here: had both counted as server attempts, the request would be
    // done.
    request.RecordAttempt(ExternalSearchRequest::Network, now - 3600 * int64_t(1000000));
    request.RecordAttempt(7, now - 3600 * int64_t(1000000));
    EXPECT_FALSE(request.IsDone());
    EXPECT_EQ(request.NextAttempt(now), ExternalSearchRequest::Server);
}

TEST(ExternalSearchRequest, OrderedByUserThenPeerAndEqualOnBoth)
{
    ExternalSearchRequest byUser{P2PUserId("u1")};
    ExternalSearchRequest sameUser{P2PUserId("u1")};
    ExternalSearchRequest byPeer{P2PPeerId("zz")};
    EXPECT_TRUE(byUser == sameUser);
    EXPECT_FALSE(byUser < sameUser || sameUser < byUser);
    // The user id decides first: a request without one sorts ahead, although "zz" is the greater
    // text.
    EXPECT_TRUE(byPeer < byUser);
    EXPECT_FALSE(byPeer == byUser);

    ExternalSearchRequest copy(byUser);
    EXPECT_TRUE(copy == byUser);
    EXPECT_TRUE(copy.IsByUser());
}

TEST(ExternalSearchRequest, AnUnknownIdIsABrokenPrecondition)
{
    EXPECT_ANY_THROW(ExternalSearchRequest{P2PUserId()});
    EXPECT_ANY_THROW(ExternalSearchRequest{P2PPeerId()});
}
