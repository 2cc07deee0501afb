/*
 * Tests a relay server that grants, renews, refuses and cancels leases for other peers. Lease
 * requests are handed straight to the server, and its answers are read back from the transport in
 * the order sent. The leases run on the fixture's clock, which a test advances to end them without
 * waiting. Holding a lease also keeps the peer's connection alive, so the tests check that flag
 * beside the answers and the status text.
 */
#include "core/p2ppeer.h"
#include "p2prelaytestsupport.h"
#include "services/p2pleaseresponse.h"
#include "services/p2prelayserver.h"
#include "services/p2prelayserviceids.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

namespace {
const char* const kLogger = "Zorbel.P2P.ServiceLayer.P2PRelayServer";
const std::string kServer(32, 'r');
const std::string kA(32, 'a'), kB(32, 'b'), kC(32, 'c'), kD(32, 'd');

class RelayServerTest : public RelayTest
{
protected:
    RelayServerTest() : RelayTest(kServer) {}
    void TearDown() override
    {
        server->Stop();
        RelayTest::TearDown();
    }
    // The answer the server sent last, read as its holder reads it.
    P2PLeaseResponse lastAnswer()
    {
        P2PLeaseResponse record;
        std::vector<std::shared_ptr<P2PMessage>> sent = transport->messages();
        // This EXPECT doesn't end the function, so the next condition has to guard back(). With
        // nothing sent, the caller gets a record that was never filled.
        EXPECT_FALSE(sent.empty());
        if (!sent.empty()) {
            EXPECT_TRUE(record.ReadFrom(*overTheWire(*sent.back(), kServer)));
        }
        return record;
    }
    // The peer's lease request, answered at once.
    void ask(const std::string& peer, int32_t duration = 1800)
    {
        server->OnIncomingMessage(leaseRequest(peer, duration, peer));
    }
    bool keptAlive(const std::string& peer) { return peers->GetPeer(P2PPeerId(peer))->IsKeepAlive(); }

    TLogCapture log{kLogger};
    // Shares the fixture's clock, so that advancing it ages the leases.
    std::shared_ptr<P2PRelayServer> server = P2PRelayServer::Create(accessPoint, clock);
};
}

TEST_F(RelayServerTest, StartAndStopEachHappenOnceAndMarkTheOwnAdvertisement)
{
    EXPECT_FALSE(accessPoint->GetMyInfo()->GetPeerAd()->IsRelay());
    server->Start(3);
    // A repeated start or stop must do nothing, which the single "Starting" and "Stopping" in the
    // log confirm at the end.
    server->Start(3);
    EXPECT_TRUE(server->IsRunning());
    EXPECT_TRUE(accessPoint->GetMyInfo()->GetPeerAd()->IsRelay());
    EXPECT_TRUE(transport->Receives(P2PRelayServiceIds::kLeaseServer));
    EXPECT_EQ(server->GetStatus(), "Relay server status\nissued 0 out of 3 leases\n");
    server->Stop();
    server->Stop();
    EXPECT_FALSE(server->IsRunning());
    EXPECT_FALSE(accessPoint->GetMyInfo()->GetPeerAd()->IsRelay());
    EXPECT_FALSE(transport->Receives(P2PRelayServiceIds::kLeaseServer));
    // The sweep logs at its own pace, so its message may appear any number of times and is left
    // out of the exact comparison.
    std::vector<std::string> lifecycle;
    for (const std::string& text : log.texts())
        if (text != "Removing expired leases")
            lifecycle.push_back(text);
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"Starting", "Stopping"}));
}

TEST_F(RelayServerTest, NewHoldersAreKeptAliveUpToTheMaximumAndAFurtherRequesterIsRefusedUntouched)
{
    server->Start(3);
    for (const std::string& peer : {kA, kB, kC, kD})
        peers->GetPeer(P2PPeerId(peer));
    struct Step { std::string peer; int32_t type; bool keptAlive; };
    // With room for three, A, B and C fill the server and D is refused without being kept alive. A
    // then asks again and is renewed although the server is full, because it already holds one of
    // the three leases.
    const Step steps[] = {
        {kA, P2PLeaseResponse::Granted, true},
        {kB, P2PLeaseResponse::Granted, true},
        {kC, P2PLeaseResponse::Granted, true},
        {kD, P2PLeaseResponse::Refused, false},
        {kA, P2PLeaseResponse::Renewed, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.peer);
        ask(step.peer);
        const std::shared_ptr<P2PMessage> sent = transport->messages().back();
        EXPECT_EQ(sent->GetServiceId().ToString(), P2PRelayServiceIds::kRelayLease);
        EXPECT_EQ(sent->Source().GetPeerId().ToString(), kServer);
        EXPECT_EQ(sent->Destination().GetPeerId().ToString(), step.peer);
        EXPECT_EQ(transport->lifetimes.back(), TTimings::get(TTimings::P2PMessageLifetime));
        EXPECT_EQ(lastAnswer()._responseType.get(), step.type);
        EXPECT_EQ(keptAlive(step.peer), step.keptAlive);
    }
    // Five requests, five answers: the refusal is sent too.
    EXPECT_EQ(transport->count(), 5u);
    // A message without a readable request gets no answer.
    server->OnIncomingMessage(std::make_shared<P2PMessage>(false));
    EXPECT_EQ(transport->count(), 5u);
}

TEST_F(RelayServerTest, ItRelaysOnlyWhileRunningForAPeerWhoseLeaseHasNotEnded)
{
    EXPECT_FALSE(server->HasValidLease(P2PPeerId(kA)));
    server->Start(3);
    ask(kA);
    EXPECT_TRUE(server->HasValidLease(P2PPeerId(kA)));
    EXPECT_FALSE(server->HasValidLease(P2PPeerId(kB)));
    // ask() requests 1800, but a first lease is cut to the cap. Advancing by the cap plus one
    // second therefore ends it; the clock counts in microseconds.
    clock->Advance((leaseSeconds(TTimings::P2PLeaseFirstGrantCap) + 1) * APR_USEC_PER_SEC);
    EXPECT_FALSE(server->HasValidLease(P2PPeerId(kA))) << "ended a second ago";
    // The first two lines have 45 characters, 20 and 25 with their line breaks. The ended lease
    // still counts as issued, since it is only removed after its grace.
    EXPECT_EQ(server->GetStatus().substr(0, 45), "Relay server status\nissued 1 out of 3 leases\n");
    ask(kA);
    EXPECT_TRUE(server->HasValidLease(P2PPeerId(kA))) << "renewed within its grace";
    server->Stop();
    EXPECT_FALSE(server->HasValidLease(P2PPeerId(kA)));
}

TEST_F(RelayServerTest, StoppingCancelsEveryLeaseOnTheClientsService)
{
    server->Start(3);
    // B asks before A, yet the cancellations below go to A first: they follow the peer ids, not
    // the order of the grants.
    ask(kB);
    ask(kA);
    // Marks where the answers end, so the messages from this index on are the cancellations.
    const size_t answers = transport->count();
    server->Stop();
    std::vector<std::shared_ptr<P2PMessage>> sent = transport->messages();
    ASSERT_EQ(sent.size(), answers + 2);
    for (size_t i = 0; i < 2; ++i) {
        const P2PMessage& cancellation = *sent[answers + i];
        EXPECT_EQ(cancellation.Destination().GetPeerId().ToString(), i == 0 ? kA : kB);
        EXPECT_EQ(cancellation.GetServiceId().ToString(), P2PRelayServiceIds::kRelayLease);
        EXPECT_EQ(cancellation.Source().GetPeerId().ToString(), kServer);
        P2PLeaseResponse record;
        ASSERT_TRUE(record.ReadFrom(*overTheWire(cancellation, kServer)));
        EXPECT_EQ(record._responseType.get(), P2PLeaseResponse::Cancelled);
        // A cancellation carries no end time.
        EXPECT_EQ(record._validUntil.get(), 0);
        EXPECT_EQ(record._responderId.get(), kServer);
    }
    EXPECT_FALSE(accessPoint->GetMyInfo()->GetPeerAd()->IsRelay());
}

TEST_F(RelayServerTest, TheSweepRemovesALeasePastItsGraceAndEndsItsKeepAlive)
{
    server->Start(3);
    peers->GetPeer(P2PPeerId(kA));
    peers->GetPeer(P2PPeerId(kB));
    // First leases of a few seconds, a grace below two at this scale.
    const int64_t first = leaseSeconds(TTimings::P2PLeaseFirstGrantCap);
    ask(kA);
    ask(kB);
    // With a first lease of n seconds, both leases end at n. B renews at 2, and the next advance
    // moves the clock to n + 2, when only A's lease has ended.
    clock->Advance(2 * APR_USEC_PER_SEC);
    ask(kB);
    // Makes sure the flag was set, as otherwise the wait below would succeed without any sweep.
    ASSERT_TRUE(keptAlive(kA));
    // A ended 2 s ago, past its grace; B's renewal runs on.
    clock->Advance(first * APR_USEC_PER_SEC);
    // The clock is moved by hand, but the sweep runs in the background, so its effect has to be
    // awaited.
    EXPECT_TRUE(waitUntil([&] { return !keptAlive(kA); }));
    EXPECT_EQ(server->GetStatus().substr(0, 45), "Relay server status\nissued 1 out of 3 leases\n");
    EXPECT_TRUE(keptAlive(kB));
    EXPECT_TRUE(log.contains("Removing expired leases", "DEBUG"));
}
