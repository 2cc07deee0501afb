// The rendezvous service's searches through the central service: one
// request per discovery period, search blocks, the relay-server query, and
// the peers asked about at once.
#include "core/p2pmessage.h"
#include "core/p2pmessageelement.h"
#include "core/p2pmyinfo.h"
#include "p2prdvfixture.h"
#include "services/p2ppeeraddistributionxml.h"
#include "services/p2ppeeradxml.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <algorithm>

namespace {
const std::string kP1(32, '1');
const std::string kRelay(32, 'r');

// Counts the matching lines, where contains tells only whether there is one; the tests use it to
// see that a message came once more, or did not.
size_t linesWith(const TLogCapture& log, const std::string& text)
{
    const std::vector<std::string> texts = log.texts();
    return std::count_if(texts.begin(), texts.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}
}

TEST_F(P2PRdvTest, TheSearchesDueInOneRunLeaveInOneRequestAndTheLocalUsersOtherPeersAreSoughtNext)
{
    accessPoint->GetMyInfo()->SetPrimaryUserId(P2PUserId("me"));
    // Both searches are scheduled before Start, so they are already waiting at the first run and
    // can share its request.
    rdv->ScheduleExternalDiscovery(P2PUserId("u1"), P2PPeerId());
    rdv->ScheduleExternalDiscovery(P2PUserId(), P2PPeerId(kP1));
    rdv->Start();
    ASSERT_TRUE(bridge->waitFor(1, "P2PQueryAds"));
    EXPECT_EQ(bridge->requests().front().queries, (std::set<std::string>{"u:u1", "p:" + kP1}));
    // The test schedules no search for me; it follows from the primary user id set above and comes
    // in a later request than the first.
    ASSERT_TRUE(bridge->waitFor(1, "P2PQueryAds", "u:me"));
    // Each search is made twice, an attempt interval apart, then dropped.
    ASSERT_TRUE(bridge->waitFor(2, "P2PQueryAds", "u:me"));
    // Two shared requests for u1 and the peer and two for me make four, so both attempts are over
    // when the counts are taken.
    ASSERT_TRUE(bridge->waitFor(4, "P2PQueryAds"));
    EXPECT_EQ(bridge->count("P2PQueryAds", "u:u1"), 2u);
    EXPECT_EQ(bridge->count("P2PQueryAds", "p:" + kP1), 2u);
}

TEST_F(P2PRdvTest, AnIdIsNotSoughtAgainWhileItsSearchIsPendingOrWithinItsBlockAndBothIdsSearchByThePeer)
{
    TLogCapture log("Zorbel.P2P.ServiceLayer.P2PRdv");
    rdv->Start();
    // The block starts at a moment the test cannot read, somewhere between before and after. So
    // before + block - 1 is surely still inside the block, and after + block is surely past it,
    // however long the call took.
    const int64_t before = apr_time_now();
    std::list<std::shared_ptr<P2PPeerAd>> none;
    EXPECT_FALSE(rdv->FindPeerAd(P2PPeerId(kP1), true, none));
    const int64_t after = apr_time_now();
    // The two blanks are right: the user id is empty and its place in the message stays.
    EXPECT_TRUE(log.contains("Scheduled external discovery for  " + kP1, "INFO"));
    // The user u1 has no search of its own, yet the call is turned away, because with both ids
    // given the peer id decides.
    rdv->ScheduleExternalDiscovery(P2PUserId("u1"), P2PPeerId(kP1));
    EXPECT_TRUE(log.contains("Tried to schedule an external discovery for u1 " + kP1 +
                                 " but aborted due to an existing search request",
                             "DEBUG"));
    // Both attempts must be over first, or the next call would be refused for the pending search
    // and not for the block.
    ASSERT_TRUE(bridge->waitFor(2, "P2PQueryAds", "p:" + kP1)) << "the search is done";

    const int64_t block = TTimings::get(TTimings::P2PSearchBlock);
    rdv->ScheduleExternalDiscovery(P2PUserId(), P2PPeerId(kP1), before + block - 1);
    EXPECT_TRUE(log.contains("Tried to schedule an external discovery for  " + kP1 +
                                 " but aborted due to an existing search block",
                             "DEBUG"));
    rdv->ScheduleExternalDiscovery(P2PUserId("u1"), P2PPeerId(kP1), after + block);
    EXPECT_TRUE(log.contains("Scheduled external discovery for u1 " + kP1, "INFO"));
    ASSERT_TRUE(bridge->waitFor(3, "P2PQueryAds", "p:" + kP1));
    EXPECT_EQ(bridge->count("P2PQueryAds", "u:u1"), 0u) << "sought by its peer id";
}

TEST_F(P2PRdvTest, ABuddyIsSoughtOncePerHourForAsLongAsItsStickyBlockStays)
{
    TLogCapture log("Zorbel.P2P.ServiceLayer.P2PRdv");
    const std::string scheduled = "Scheduled external discovery for buddy ";
    const std::string blocked = "for buddy  but aborted due to an existing search block";
    const int64_t hour = TTimings::get(TTimings::P2PBuddySearchBlock);
    rdv->Start();
    const int64_t t0 = apr_time_now();
    // Times are handed in from here on, so hours can be stepped through without waiting for them.
    rdv->ScheduleBuddyDiscovery(P2PUserId("buddy"), t0);
    ASSERT_TRUE(bridge->waitFor(2, "P2PQueryAds", "u:buddy"));

    // Past an ordinary block, within the hour.
    rdv->ScheduleExternalDiscovery(P2PUserId("buddy"), P2PPeerId(), t0 + TTimings::get(TTimings::P2PSearchBlock) + 1);
    EXPECT_EQ(linesWith(log, blocked), 1u);
    // The hour over: one search goes, and the check blocks the next hour.
    const int64_t t1 = t0 + hour;
    // Exactly one hour after t0 the search is let through again. It is the second scheduled line,
    // the first being from ScheduleBuddyDiscovery.
    rdv->ScheduleExternalDiscovery(P2PUserId("buddy"), P2PPeerId(), t1);
    EXPECT_EQ(linesWith(log, scheduled), 2u);
    ASSERT_TRUE(bridge->waitFor(4, "P2PQueryAds", "u:buddy"));
    // One microsecond short of the next hour is still refused, so the search at t1 started another
    // full hour and not an ordinary block.
    rdv->ScheduleExternalDiscovery(P2PUserId("buddy"), P2PPeerId(), t1 + hour - 1);
    EXPECT_EQ(linesWith(log, blocked), 2u);
    EXPECT_EQ(linesWith(log, scheduled), 2u);

    rdv->RemoveSearchBlock(P2PUserId("buddy"));
    // The same time as the refused call above, so only the removal of the block can explain the
    // third scheduled line.
    rdv->ScheduleExternalDiscovery(P2PUserId("buddy"), P2PPeerId(), t1 + hour - 1);
    EXPECT_EQ(linesWith(log, scheduled), 3u);
}

TEST_F(P2PRdvTest, RelayServersAreAskedForAtMostOncePerPeriodAndOnlyOnPort443BehindAProxy)
{
    rdv->Start();
    auto relay = ad(kRelay, {"r"});
    relay->SetIsRelay(true);
    // With a relay in the store there is a local answer, and the service is asked all the same.
    ASSERT_TRUE(store->AddPeerAd(relay));
    std::list<std::shared_ptr<P2PPeerAd>> relays;
    ASSERT_TRUE(rdv->FindRelayServerAds(relays));
    ASSERT_EQ(relays.size(), 1u);
    EXPECT_EQ(relays.front()->GetPeerId(), P2PPeerId(kRelay));
    EXPECT_TRUE(rdv->FindRelayServerAds(relays));
    // The second call still finds its answer but falls within the same period, so no second
    // request goes out.
    EXPECT_EQ(bridge->count("P2PQueryRelayAds"), 1u);
    EXPECT_TRUE(bridge->requests().front().ports.empty());

    accessPoint->GetMyInfo()->SetProxy(Hostname("proxy.example"), Port(3128), 0, "");
    // The period runs on the real clock, so the call is repeated until it has passed. Polling
    // stops at the second request, which makes the exact count below meaningful.
    ASSERT_TRUE(waitUntil(
        [&] {
            rdv->FindRelayServerAds(relays);
            return bridge->count("P2PQueryRelayAds") >= 2;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(bridge->count("P2PQueryRelayAds"), 2u);
    // The port asked for is 443, not the proxy's own 3128.
    EXPECT_EQ(bridge->requests().back().ports, std::vector<int32_t>{443});
}

TEST_F(P2PRdvTest, APeerIsAskedOfTheServiceAtOnceWhateverItsSearchBlockAtMostOncePerInterval)
{
    rdv->Start();
    const int64_t t0 = apr_time_now();
    rdv->ScheduleExternalDiscovery(P2PUserId(), P2PPeerId(kP1), t0);
    ASSERT_TRUE(bridge->waitFor(2, "P2PQueryAds", "p:" + kP1)) << "searched, done, and blocked";
    const int64_t interval = TTimings::get(TTimings::P2PLocateAtOnceInterval);
    struct Case
    {
        int64_t at;
        bool asked;
    };
    size_t asked = bridge->count("P2PQueryAds", "p:" + kP1);
    // The first call at t0 + 1 starts the interval. At t0 + interval only interval - 1 has gone
    // by, so the call is refused; at t0 + 1 + interval it is exactly over and the peer is asked
    // again.
    for (const Case& c : std::vector<Case>{{t0 + 1, true}, {t0 + interval, false}, {t0 + 1 + interval, true}}) {
        SCOPED_TRACE(c.at - t0);
        EXPECT_EQ(rdv->LocateAtOnce(P2PPeerId(kP1), c.at), c.asked);
        asked += c.asked;
        EXPECT_EQ(bridge->count("P2PQueryAds", "p:" + kP1), asked) << "sent with the call";
        // After a refused call the last request is still the one from the call before, with the
        // same single query, so this holds for the three rows alike.
        EXPECT_EQ(bridge->requests().back().queries, std::set<std::string>{"p:" + kP1});
    }
    EXPECT_TRUE(rdv->LocateAtOnce(P2PPeerId("other"), t0 + 2)) << "each peer on its own";
    rdv->Stop();
    // The interval is long over by this time, so the refusal comes from the stop.
    EXPECT_FALSE(rdv->LocateAtOnce(P2PPeerId(kP1), t0 + 3 * interval));
}

TEST_F(P2PRdvTest, APeersOwnAdNamingUsersNotPlacedThereHasThePeerAskedOfTheServiceAtOnce)
{
    rdv->Start();
    // The ordinary search is used up first; with its block in place, a further query for this peer
    // has to come from the message below.
    rdv->ScheduleExternalDiscovery(P2PUserId(), P2PPeerId(kP1));
    ASSERT_TRUE(bridge->waitFor(2, "P2PQueryAds", "p:" + kP1)) << "searched, done, and blocked";
    const size_t asked = bridge->count("P2PQueryAds", "p:" + kP1);
    P2PPeerAdDistributionXML ads;
    ads.AddAd(P2PPeerAdXML(ad(kP1, {"u1"})));
    auto element = std::make_shared<P2PMessageElement>();
    element->SetSerialContent("Ads", "Ads", ads);
    auto message = std::make_shared<P2PMessage>(true);
    // The source is the peer that the ad describes, which makes this the peer's own word about its
    // users.
    message->Source().SetPeerId(P2PPeerId(kP1));
    message->AddElement(element);
    rdv->OnIncomingMessage(message);
    EXPECT_TRUE(bridge->waitFor(asked + 1, "P2PQueryAds", "p:" + kP1));
    // Waiting for the ad to be stored comes before the user check, which would otherwise pass
    // simply because nothing had been handled yet.
    EXPECT_TRUE(waitUntil([&] { return stored(kP1); })) << "its address taken";
    EXPECT_FALSE(rdv->IsUserAtPeer(P2PUserId("u1"), P2PPeerId(kP1))) << "its user not";
}
