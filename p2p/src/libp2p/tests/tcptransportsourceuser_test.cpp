// Two library instances in this process: a message naming a source user
// reaches receivers only when the rendezvous service places that user at
// the sending peer.
#include "base/ttimings.h"
#include "core/p2pmessage.h"
#include "p2plibraryhost.h"
#include "services/p2ppeerad.h"
#include "services/p2prdv.h"
#include "transport/tcptransport.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

namespace {
const std::string kA(32, 'a');
const std::string kB(32, 'b');

struct DoubtingRdv : P2PRdv
{
    bool IsUserAtPeer(const P2PUserId& userId, const P2PPeerId& peerId) override
    {
        return believe && userId == P2PUserId("ua") && peerId == P2PPeerId(kA);
    }
    bool FindPeerAd(const P2PUserId& userId, const P2PPeerId& peerId, bool externalDiscovery,
                    std::list<std::shared_ptr<P2PPeerAd>>& peerAds) override
    {
        if (peerId == P2PPeerId(kA))
            ++lookups;
        return false;
    }
    std::atomic<bool> believe{false};
    std::atomic<int> lookups{0};
};

struct Receiver : P2PTransportCallbackInterface
{
    void OnIncomingMessage(std::shared_ptr<P2PMessage>) override { ++got; }
    std::atomic<int> got{0};
};

struct Tracker : MessageTrackerCallbackInterface
{
    void OnMessageDelivered(UniqueMessageId) override { ++delivered; }
    void OnMessageDropped(UniqueMessageId) override { ++dropped; }
    std::atomic<int> delivered{0};
    std::atomic<int> dropped{0};
};

class SourceUserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        TTimings::setScale(0.1);
    }
    void TearDown() override { TTimings::setScale(_oldScale); }
    double _oldScale = 1;
};
}

TEST_F(SourceUserTest, AMessageFromAUserNotPlacedAtItsPeerIsDroppedWithoutReceiptAndThePeerLookedUp)
{
    auto rdv = std::make_shared<DoubtingRdv>();
    P2PLibraryHost a{P2PPeerId(kA), P2PUserId("ua")};
    P2PLibraryHost b{P2PPeerId(kB), P2PUserId("ub"), rdv};
    auto receiver = std::make_shared<Receiver>();
    b.GetTransport()->Add("Svc", receiver);
    std::istringstream ad(kB + " " + std::to_string(b.Listen(0)) + " ub");
    ASSERT_TRUE(a.Run("ad", ad));
    auto tracker = std::make_shared<Tracker>();
    auto send = [&] {
        auto message = std::make_shared<P2PMessage>(false);
        message->Source().SetUserId(P2PUserId("ua"));
        message->Destination().SetPeerId(P2PPeerId(kB));
        message->SetServiceId(P2PServiceId("Svc"));
        a.GetTransport()->SendWithReceipt(message, tracker, 1);
    };
    send();
    ASSERT_TRUE(waitUntil([&] { return tracker->dropped == 1; }));
    EXPECT_EQ(receiver->got, 0);
    EXPECT_GE(rdv->lookups, 1);
    rdv->believe = true;
    send();
    EXPECT_TRUE(waitUntil([&] { return tracker->delivered == 1; }));
    EXPECT_EQ(receiver->got, 1);
}
