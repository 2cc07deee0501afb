/*
 * Checks how a TCP transport tells local hosts from remote ones, when it agrees to make a
 * connection to a local one, and what becomes of messages it cannot deliver. The first two tests
 * need no shared setup; the others use a fixture that ties an access point to a transport, a peer
 * manager and an rdv, and stops the transport before the thread pool. The last test closes a
 * listening socket under the transport and expects a log entry instead of an exception.
 */
#include "base/threadpool.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2ppeermanager.h"
#include "core/p2puser.h"
#include "core/p2pusermanager.h"
#include "services/p2prdv.h"
#include "tlogcapture.h"
#include "transport/tcpsocket.h"
#include "services/p2ppeerad.h"
#include "transport/networkconnection.h"
#include "transport/tcptransport.h"

#include <gtest/gtest.h>

TEST(TCPTransport, LocalAddressesAreTheLoopbackLinkLocalAndUnspecifiedOnes)
{
    struct Case { const char* host; bool local; };
    const Case cases[] = {
        {"127.0.0.1", true}, {"127.8.9.10", true}, {"169.254.3.4", true}, {"0.0.0.0", true},
        {"::1", true}, {"fe80::1", true}, {"::", true}, {"localhost", true}, {"", true},
        {"192.0.2.7", false}, {"10.1.2.3", false}, {"169.253.0.1", false}, {"2001:db8::1", false},
        {"peer.example", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TCPTransport::IsLocalAddress(c.host), c.local) << c.host;
}

TEST(TCPTransport, AnAdvertisedLocalAddressIsConnectedToOnlyWhenAllowed)
{
    auto accessPoint = std::make_shared<P2PAccessPoint>();
    std::shared_ptr<TCPTransport> made = TCPTransport::Create(accessPoint);
    TCPTransport& transport = *made;
    auto ad = std::make_shared<P2PPeerAd>();
    ad->SetPeerId(P2PPeerId("rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"));
    ad->SetHostname(Hostname("127.0.0.1", Hostname::Tcp));
    ad->SetPort(Port(4500));
    EXPECT_EQ(transport.CreateTCPConnection(ad), nullptr);
    TCPTransport::SetAllowLocalAddresses(true);
    std::shared_ptr<NetworkConnection> connection = transport.CreateTCPConnection(ad);
    // The switch is static and so outlives this test; it goes back off before the ASSERT below,
    // which could leave the function early.
    TCPTransport::SetAllowLocalAddresses(false);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->GetPeerId(), ad->GetPeerId());
    EXPECT_FALSE(connection->IsConnected());
    // With the switch off again, a host that is not local still gets its connection.
    ad->SetHostname(Hostname("192.0.2.7", Hostname::Tcp));
    EXPECT_NE(transport.CreateTCPConnection(ad), nullptr);
    accessPoint->GetThreadPool()->Stop();
}

namespace {
// Finds a user whose last peer is already gone.
struct PeerlessUserManager : P2PUserManager
{
    using P2PUserManager::P2PUserManager;
    // Succeeds for any id with a newly made user that has been given no peer.
    bool FindUser(const P2PUserId& userId, std::shared_ptr<P2PUser>& user) override
    {
        user = std::make_shared<P2PUser>(accessPoint.lock(), userId);
        return true;
    }
    // Weak, so the manager does not keep the access point alive; it must be set before FindUser
    // runs, or lock() yields null.
    std::weak_ptr<P2PAccessPoint> accessPoint;
};

class TCPTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        accessPoint->SetTransport(transport);
        accessPoint->SetPeerManager(peerManager);
        accessPoint->SetRdv(rdv);
    }
    void TearDown() override
    {
        transport->Stop();
        accessPoint->GetThreadPool()->Stop();
    }
    static std::shared_ptr<P2PMessage> toUser(const std::string& user)
    {
        auto message = std::make_shared<P2PMessage>(false);
        message->Destination().SetUserId(P2PUserId(user));
        message->SetServiceId(P2PServiceId("Svc"));
        return message;
    }
    // Must stay the first member: members are initialized in declaration order, and the three
    // below are created from it.
    std::shared_ptr<P2PAccessPoint> accessPoint = std::make_shared<P2PAccessPoint>();
    std::shared_ptr<TCPTransport> transport = TCPTransport::Create(accessPoint);
    std::shared_ptr<P2PPeerManager> peerManager = P2PPeerManager::Create(accessPoint);
    std::shared_ptr<P2PRdv> rdv = P2PRdv::Create(accessPoint);
};
}

TEST_F(TCPTransportTest, AMessageForAUserThatLostItsLastPeerWaitsInTheCatchAllQueue)
{
    auto users = std::make_shared<PeerlessUserManager>(accessPoint);
    users->accessPoint = accessPoint;
    accessPoint->SetUserManager(users);
    // Send reports success although no peer can take the message, because waiting in the queue
    // counts as accepted.
    EXPECT_TRUE(transport->Send(toUser("gone")));
    EXPECT_EQ(transport->GetCatchAllCount(), 1u);
}

TEST_F(TCPTransportTest, AMessageWithoutDestinationIsDroppedNotQueued)
{
    accessPoint->SetUserManager(std::make_shared<P2PUserManager>(accessPoint));
    auto message = std::make_shared<P2PMessage>(false);
    message->SetServiceId(P2PServiceId("Svc"));
    EXPECT_FALSE(transport->Send(message));
    EXPECT_EQ(message->GetStatus(), P2PMessageStatus::Dropped);
    EXPECT_EQ(transport->GetCatchAllCount(), 0u);
}

TEST_F(TCPTransportTest, AListeningSocketThatClosesIsLoggedAndTheProcessGoesOn)
{
    auto socket = TCPSocket::Create(accessPoint->GetThreadPool(), transport->GetSocketPollset(), 0, "127.0.0.1");
    ASSERT_TRUE(socket->BindAndListen(50));
    ASSERT_TRUE(transport->SetListeningSocket(socket));
    // The capture has to exist before the socket is destroyed, or the entry would be written
    // unseen.
    TLogCapture log("Zorbel.P2P.NetworkLayer.IncomingConnectionsManager");
    EXPECT_NO_THROW(socket->DestroySocket());
    EXPECT_TRUE(log.contains("Listening socket had closed", "FATAL")) << log.all();
    EXPECT_TRUE(transport->StopListening());
}
