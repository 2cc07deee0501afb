/*
 * Tests the detection of the NAT type against STUN servers on loopback, and two helpers that find
 * this computer's address and pick a random port. A detection test fills the static server list,
 * runs DetectNatType and then compares the type, the mapped address the client keeps and the log.
 * The list and the timing scale outlive a test, so the fixture empties the one and restores the
 * other.
 */
#include "transport/p2plocalnetwork.h"
#include "transport/p2pstunclient.h"
#include "transport/p2pstunserverlist.h"

#include "base/ttimings.h"
#include "tlogcapture.h"
#include "tstunserver.h"
#include "tudptestsocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {
// An entry as the library's user adds it: its own port plays no part.
void addServer(const std::string& hostText)
{
    P2PStunServerList::Add(P2PStunAddress(Hostname(hostText), Port(9)));
}

class P2PStunClientTest : public ::testing::Test
{
protected:
    P2PStunClientTest() : _oldScale(TTimings::scale())
    {
        // Half the usual times, so that waiting for a server that stays silent takes less long.
        TTimings::setScale(0.5);
        P2PStunServerList::Clear();
    }
    ~P2PStunClientTest() override
    {
        P2PStunServerList::Clear();
        TTimings::setScale(_oldScale);
    }

private:
    double _oldScale;
};
}

TEST_F(P2PStunClientTest, AnEmptyListGivesUnknownWithoutTesting)
{
    TLogCapture log("Zorbel.P2P.NetworkLayer.P2PStunClient");
    P2PStunClient client;
    EXPECT_EQ(client.GetNatType(), StunTypeNotTested);
    // With no server to ask, the type still changes from not tested to unknown, so a caller can
    // tell that a detection was run.
    EXPECT_EQ(client.DetectNatType(true), StunTypeUnknown);
    EXPECT_EQ(client.GetNatType(), StunTypeUnknown);
    EXPECT_FALSE(client.HasUsableNatType());
    EXPECT_FALSE(client.IsOpen());
    EXPECT_TRUE(log.lines().empty()) << log.all();  // a verbose test would have logged
}

TEST_F(P2PStunClientTest, ASilentServerThenAnOpenOneGiveOpenWithTheSecondsMapping)
{
    TStunServer server;
    ASSERT_TRUE(server.running());
    // The socket is bound but never answers. Because the port is open, no "port unreachable" comes
    // back and the client has to wait its time out.
    TUdpTestSocket silent("127.0.0.1", 0);
    addServer("127.0.0.1:" + std::to_string(silent.port()));
    addServer("127.0.0.1:" + std::to_string(server.port()));
    const uint16_t port = TUdpTestSocket::freePortPair();

    TLogCapture log("Zorbel.P2P.NetworkLayer.P2PStunClient", log4cxx::Level::getInfo());
    P2PStunClient client;
    // The servers are asked in list order: the silent one yields the blocked result seen in the
    // log, and the second one decides.
    EXPECT_EQ(client.DetectNatType(Port(port), true), StunTypeOpen);
    EXPECT_TRUE(client.IsOpen());
    EXPECT_TRUE(client.HasUsableNatType());
    const P2PStunAddress mapped = client.GetStunAddress();
    EXPECT_EQ(mapped.GetHostname().ToString(), "127.0.0.1");
    // There is no NAT on loopback, so the server sees the very port the client was told to use.
    EXPECT_EQ(mapped.GetPort().GetNumber(), port);
    EXPECT_TRUE(log.contains("StunTypeBlocked", "INFO")) << log.all();

    // A reset forgets the type but keeps the mapped address, as the last check shows.
    client.ResetNatType();
    EXPECT_EQ(client.GetNatType(), StunTypeNotTested);
    EXPECT_FALSE(client.HasUsableNatType());
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(client.GetStunAddress().GetPort().GetNumber(), port);
}

TEST_F(P2PStunClientTest, UnresolvableAndBlockedServersKeepTheEarlierMapping)
{
    TStunServer server;
    ASSERT_TRUE(server.running());
    addServer("127.0.0.1:" + std::to_string(server.port()));
    P2PStunClient client;
    const uint16_t port = TUdpTestSocket::freePortPair();
    ASSERT_EQ(client.DetectNatType(Port(port), false), StunTypeOpen);

    P2PStunServerList::Clear();
    TUdpTestSocket silent("127.0.0.1", 0);
    // The .invalid domain is reserved and never resolves. This server is logged and passed over,
    // so the result comes from the silent one.
    addServer("no-such-host.invalid");
    addServer("127.0.0.1:" + std::to_string(silent.port()));
    TLogCapture log("Zorbel.P2P.NetworkLayer.P2PStunClient", log4cxx::Level::getInfo());
    EXPECT_EQ(client.DetectNatType(Port(0), false), StunTypeBlocked);
    EXPECT_FALSE(client.HasUsableNatType());
    // The mapping still is the one from the first detection, since neither server gave a new one.
    EXPECT_EQ(client.GetStunAddress().GetPort().GetNumber(), port);
    EXPECT_TRUE(log.contains("Unable to resolve stun server address no-such-host.invalid", "WARN"))
        << log.all();
}

TEST(P2PLocalNetwork, TheLocalAddressIsOneOfThisComputer)
{
    Hostname host;
    if (!GetLocalIpv4Address(host))
        GTEST_SKIP() << "no route towards the internet here";
    EXPECT_EQ(host.GetProtocol(), Hostname::None);
    in_addr parsed{};
    ASSERT_EQ(::inet_pton(AF_INET, host.GetHost().c_str(), &parsed), 1) << host.GetHost();
    // Binding is the proof: the system normally refuses to bind a socket to an address that is not
    // its own.
    EXPECT_TRUE(TUdpTestSocket(host.GetHost().c_str(), 0).bound()) << host.GetHost();
}

TEST(P2PLocalNetwork, RandomPortsStayWithin16384And32767)
{
    // The ports are random, so many draws are made to give a value outside the range a fair chance
    // to show. The limits are 2^14 and 2^15 - 1.
    for (int i = 0; i < 2000; ++i) {
        const uint16_t port = GetRandomPort();
        ASSERT_GE(port, 16384);
        ASSERT_LE(port, 32767);
    }
}
