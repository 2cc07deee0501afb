/*
 * Checks a peer advertisement held in memory: how its id sets behave when absent or emptied, what
 * a clone takes along, and when the ad counts as valid. Ads are built through the setters and read
 * back through the getters. Validity hangs on the shared offset of TTimestamp's corrected clock,
 * so the test that moves that offset does it through a scope guard.
 */
#include "base/ttimestamp.h"
#include "services/p2ppeerad.h"

#include <gtest/gtest.h>

#include <set>

namespace {
std::set<P2PUserId> userIdsOf(const P2PPeerAd& ad)
{
    std::set<P2PUserId> ids;
    ad.GetUserIds(ids);
    return ids;
}

// Restores the clock offset a test changed.
class ClockOffset
{
public:
    // The offset is read in the initialiser, before the body changes it, so the destructor puts
    // back the earlier value even when a failed ASSERT leaves the test early.
    explicit ClockOffset(int64_t microseconds) : _saved(TTimestamp::clockOffset())
    {
        TTimestamp::setClockOffset(microseconds);
    }
    ~ClockOffset() { TTimestamp::setClockOffset(_saved); }

private:
    int64_t _saved;
};
}

TEST(P2PPeerAd, UnknownIdsLeaveTheSetsAbsentAndCloneKeepsAbsentApartFromEmpty)
{
    P2PPeerAd never;
    never.AddUserId(P2PUserId());
    never.AddLeaderOf(P2PUserId());
    EXPECT_TRUE(never.HasNoUserIds());

    P2PPeerAd emptied;
    emptied.AddUserId(P2PUserId("u1"));
    emptied.ClearUserIds();
    EXPECT_TRUE(emptied.HasNoUserIds());

    // GetUserIds leaves the caller's set alone only when the ad never had one.
    std::set<P2PUserId> target{P2PUserId("stale")};
    never.Clone()->GetUserIds(target);
    EXPECT_EQ(target.size(), 1u);
    emptied.Clone()->GetUserIds(target);
    EXPECT_TRUE(target.empty());
}

TEST(P2PPeerAd, CloneIsDeepAndOwnsItsSetsAndRelay)
{
    P2PPeerAd ad;
    ad.SetPeerId(P2PPeerId("p1"));
    ad.AddUserId(P2PUserId("u2"));
    ad.AddUserId(P2PUserId("u1"));
    ad.AddLeaderOf(P2PUserId("l1"));
    ad.SetHostname(Hostname("tcp:\\\\192.0.2.7"));
    ad.SetPort(Port(4000));
    ad.SetExpiry(12345);
    ad.SetIsRelay(true);
    ad.SetRelaySettings(P2PPeerId("relay"));

    std::shared_ptr<P2PPeerAd> copy = ad.Clone();
    // These changes come after the clone on purpose: a set or relay shared with the copy would
    // show them there.
    ad.AddUserId(P2PUserId("u3"));
    ad.RemoveLeaderOf(P2PUserId("l1"));
    ad.SetRelaySettings(P2PPeerId("other"));

    EXPECT_EQ(userIdsOf(*copy), (std::set<P2PUserId>{P2PUserId("u1"), P2PUserId("u2")}));
    EXPECT_TRUE(copy->IsLeaderOf(P2PUserId("l1")));
    EXPECT_EQ(copy->GetPeerId(), P2PPeerId("p1"));
    EXPECT_EQ(copy->GetHostname(), Hostname("tcp:\\\\192.0.2.7"));
    EXPECT_EQ(copy->GetPort().GetNumber(), 4000u);
    EXPECT_EQ(copy->GetExpiry(), 12345);
    EXPECT_TRUE(copy->IsRelay());
    ASSERT_TRUE(copy->HasRelaySettings());
    EXPECT_EQ(copy->GetRelaySettings()->GetPeerId(), P2PPeerId("relay"));
    EXPECT_NE(copy->GetRelaySettings(), ad.GetRelaySettings());
}

TEST(P2PPeerAd, ValidOnlyStrictlyBeforeItsExpiryOnTheCorrectedClock)
{
    P2PPeerAd ad;
    const int64_t now = TTimestamp::correctedNow().getSeconds();
    ad.SetExpiry(now);
    EXPECT_FALSE(ad.IsValid());
    ad.SetExpiry(now + 3600);
    EXPECT_TRUE(ad.IsValid());

    // Two hours ahead on the service's clock, the ad has run out.
    ClockOffset ahead(int64_t(7200) * 1000000);
    // The expiry is now + 3600 and the clock reads about now + 7200, an hour too late.
    EXPECT_FALSE(ad.IsValid());
}
