#include "base/threadpool.h"
#include "core/p2paccesspoint.h"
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
    TCPTransport::SetAllowLocalAddresses(false);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->GetPeerId(), ad->GetPeerId());
    EXPECT_FALSE(connection->IsConnected());
    ad->SetHostname(Hostname("192.0.2.7", Hostname::Tcp));
    EXPECT_NE(transport.CreateTCPConnection(ad), nullptr);
    accessPoint->GetThreadPool()->Stop();
}
