// The rendezvous service's searches against the stand-in of the central
// service over TLS, through the HTTP bridge and the runtime's web-service
// client, at a tenth of the time.
#include "../p2prdvrequestlog.h"
#include "base/threadpool.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "services/p2phttpstoreadsrequest.h"
#include "services/p2ppeerad.h"
#include "services/p2ppeeradxml.h"
#include "services/p2prdv.h"
#include "tdatabasefoldertest.h"
#include "tpeerlibrarywebservice.h"
#include "transport/p2phttptransportbridge.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <atomic>

namespace {
const TServiceStandIn::Account kAnn = {"z1", "ann@x.org", "pw-1", "Ann", "Lee"};
const TServiceStandIn::Account kBob = {"z2", "bob@x.org", "pw-2", "Bob", "Ray"};
const char* const kOwn = "00000000000000000000000000000000";
const auto kBound = std::chrono::seconds(60);

// Keeps the status of a store. The value -1 means no answer yet, and the field is atomic because
// the test polls it while the answer may come on another thread.
struct StoreReply : P2PHttpTransportBridgeCallbackInterface
{
    void OnServerReply(long status, const std::shared_ptr<TSerialXML::Leaf>&) override { last = status; }
    std::atomic<long> last{-1};
};

class P2PRdvStandInTest : public TDatabaseFolderTest
{
protected:
    P2PRdvStandInTest() : TDatabaseFolderTest("p2prdvweb") {}

    void SetUp() override
    {
        TDatabaseFolderTest::SetUp();
        ASSERT_TRUE(service.ready());
        // Below the web service's half; its end puts the old scale back.
        TTimings::setScale(0.1);
        accessPoint->GetMyInfo()->SetPeerId(P2PPeerId(kOwn));
        accessPoint->SetDatabaseManager(mgr.get());
        P2PHttpSendFunction host = service.hostFunction();
        bridge = P2PHttpTransportBridge::Create(
            accessPoint, [this, host](const std::string& command, const std::string& method,
                                      const TSerialXML::Leaf* body, P2PHttpReplyFunction reply,
                                      std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
                                      std::shared_ptr<TSerialXML::Leaf>* record) {
                handed.record(command, body);
                return host(command, method, body, reply, callback, record);
            });
        accessPoint->SetHttpTransportBridge(bridge);
        // Created after the access point has its database manager and bridge.
        rdv = P2PRdv::Create(accessPoint);
        accessPoint->SetRdv(rdv);
    }

    void TearDown() override
    {
        // Null when SetUp ended early because the service was not ready. Otherwise the searches
        // stop first, then the pool that may still run their work; the object is released and the
        // base class cleans up the database last.
        if (rdv)
            rdv->Stop();
        accessPoint->GetThreadPool()->Stop();
        rdv.reset();
        TDatabaseFolderTest::TearDown();
    }

    // Stores an ad of the account's user at the stand-in and waits for its answer.
    void publish(const TServiceStandIn::Account& account, const std::string& peerId, bool isRelay = false)
    {
        auto peerAd = std::make_shared<P2PPeerAd>();
        peerAd->SetPeerId(P2PPeerId(peerId));
        peerAd->SetHostname(Hostname("192.0.2.7", Hostname::Tcp));
        peerAd->SetPort(Port(9000));
        // An hour ahead in real seconds; the shortened timing scale does not apply to it.
        peerAd->SetExpiry(TTimestamp::correctedNow().getSeconds() + 3600);
        peerAd->AddUserId(P2PUserId(account.zorbelId));
        peerAd->SetIsRelay(isRelay);
        P2PPeerAdDistributionXML ads;
        ads.AddAd(P2PPeerAdXML(peerAd));
        auto reply = std::make_shared<StoreReply>();
        service.signAs(account);
        ASSERT_TRUE(bridge->Send(P2PHttpStoreAdsRequest(&ads, reply)));
        ASSERT_TRUE(waitUntil([&] { return reply->last != -1; }, kBound));
        ASSERT_EQ(reply->last, 200);
        service.signAs(kAnn);
    }

    // Answers arrive in the background, so the ad store is polled until the user shows up at the
    // peer or the bound is reached.
    bool located(const std::string& userId, const std::string& peerId)
    {
        return waitUntil([&] { return rdv->IsUserAtPeer(P2PUserId(userId), P2PPeerId(peerId)); }, kBound);
    }

    TPeerLibraryWebService service{{kAnn, kBob}};
    std::shared_ptr<P2PAccessPoint> accessPoint = std::make_shared<P2PAccessPoint>();
    // Declared before the bridge, whose host function writes to it, so it is destroyed after the
    // bridge.
    P2PRdvRequestLog handed;
    std::shared_ptr<P2PHttpTransportBridge> bridge;
    std::shared_ptr<P2PRdv> rdv;
};
}

TEST_F(P2PRdvStandInTest, TwoDueSearchesLeaveAsOneQueryWhoseAdsAnswerLandsInTheStore)
{
    publish(kAnn, "p1");
    publish(kBob, "p2");
    // Both searches are scheduled before Start, so they are due together when the service begins
    // and can share one query.
    rdv->ScheduleExternalDiscovery(P2PUserId("z1"), P2PPeerId());
    rdv->ScheduleExternalDiscovery(P2PUserId(), P2PPeerId("p2"));
    rdv->Start();
    EXPECT_TRUE(located("z1", "p1"));
    // The search named the peer p2 without its user; the ad in the answer supplies z2.
    EXPECT_TRUE(located("z2", "p2"));
    ASSERT_GE(handed.count("P2PQueryAds"), 1u);
    // Entries 0 and 1 are the stores made by publish, so entry 2 is the first query. The prefix u:
    // marks a user and p: a peer.
    const std::vector<P2PRdvRequestLog::Request> requests = handed.requests();
    EXPECT_EQ(requests.at(2).command, "P2PQueryAds") << "after the two stores";
    EXPECT_EQ(requests.at(2).queries, (std::set<std::string>{"u:z1", "p:p2"}));
}

TEST_F(P2PRdvStandInTest, RelayServersAreAskedForAtMostOncePerPeriod)
{
    publish(kAnn, "relay-1", true);
    rdv->Start();
    std::list<std::shared_ptr<P2PPeerAd>> relays;
    // The first call sends the relay query; the second falls into the same period and must not
    // send another.
    rdv->FindRelayServerAds(relays);
    rdv->FindRelayServerAds(relays);
    EXPECT_EQ(handed.count("P2PQueryRelayAds"), 1u);
    ASSERT_TRUE(located("z1", "relay-1")) << "the answer landed in the store";

    ASSERT_TRUE(waitUntil(
        [&] {
            // The list is emptied on each turn because the loop calls again and again until the
            // period is over, and exactly one relay is expected in it at the end.
            relays.clear();
            rdv->FindRelayServerAds(relays);
            return handed.count("P2PQueryRelayAds") >= 2;
        },
        kBound));
    // Exactly two: the calls made while the period was still running sent nothing.
    EXPECT_EQ(handed.count("P2PQueryRelayAds"), 2u);
    ASSERT_EQ(relays.size(), 1u);
    EXPECT_EQ(relays.front()->GetPeerId(), P2PPeerId("relay-1"));
}

TEST_F(P2PRdvStandInTest, ASecondSearchWithinItsBlockSendsNothingAndABuddysBlockLetsOneThroughPerHour)
{
    publish(kBob, "p2");
    const int64_t block = TTimings::get(TTimings::P2PSearchBlock);
    const int64_t hour = TTimings::get(TTimings::P2PBuddySearchBlock);
    rdv->Start();
    // Later times are given as offsets from t0, so the test can step over a block or an hour
    // without waiting for it.
    const int64_t t0 = apr_time_now();
    rdv->ScheduleExternalDiscovery(P2PUserId("z1"), P2PPeerId(), t0);
    rdv->ScheduleBuddyDiscovery(P2PUserId("z2"), t0);
    // Both searches done: two attempts each.
    ASSERT_TRUE(handed.waitFor(2, "P2PQueryAds", "u:z1"));
    ASSERT_TRUE(handed.waitFor(2, "P2PQueryAds", "u:z2"));
    EXPECT_TRUE(located("z2", "p2"));

    // One microsecond before the ordinary block of z1 ends, so nothing may go out. The next
    // search, for z2, comes just after an ordinary block would have ended but within the buddy's
    // hour.
    rdv->ScheduleExternalDiscovery(P2PUserId("z1"), P2PPeerId(), t0 + block - 1);
    rdv->ScheduleExternalDiscovery(P2PUserId("z2"), P2PPeerId(), t0 + block + 1);
    // A search that is not blocked and is scheduled last. Once it has been handed over, the two
    // before it would have been as well, so unchanged counts mean they were held back.
    rdv->ScheduleExternalDiscovery(P2PUserId(), P2PPeerId("marker"));
    ASSERT_TRUE(handed.waitFor(1, "P2PQueryAds", "p:marker"));
    EXPECT_EQ(handed.count("P2PQueryAds", "u:z1"), 2u);
    EXPECT_EQ(handed.count("P2PQueryAds", "u:z2"), 2u) << "the buddy's block outlasts an ordinary one";

    // The buddy's block ends at t0 + hour. This search passes and renews the block until t0 + 2 *
    // hour. Its two attempts raise the count from 2 to 4.
    rdv->ScheduleExternalDiscovery(P2PUserId("z2"), P2PPeerId(), t0 + hour);
    ASSERT_TRUE(handed.waitFor(3, "P2PQueryAds", "u:z2")) << "one search through after the hour";
    ASSERT_TRUE(handed.waitFor(4, "P2PQueryAds", "u:z2"));
    // The last microsecond of the renewed block, so the count must stay at 4 once the second
    // marker is out.
    rdv->ScheduleExternalDiscovery(P2PUserId("z2"), P2PPeerId(), t0 + 2 * hour - 1);
    rdv->ScheduleExternalDiscovery(P2PUserId(), P2PPeerId("marker-2"));
    ASSERT_TRUE(handed.waitFor(1, "P2PQueryAds", "p:marker-2"));
    EXPECT_EQ(handed.count("P2PQueryAds", "u:z2"), 4u) << "blocked for the next hour";
    const size_t sent = handed.count("P2PQueryAds");
    EXPECT_TRUE(waitUntil([&] { return service.standIn().receivedOf("P2PQueryAds") >= sent; }, kBound));
}
