/*
 * Runs the whole NAT-type test over loopback sockets and checks the type it returns. The other end
 * is a real STUN server, a responder that plays a named kind of network, or a plain socket that
 * never answers. Each run that opens sockets gets a free pair of neighbouring ports, because the
 * test binds the given port and the one after it. The fixture shortens the timings for the length
 * of a test.
 */
#include "stun/stunnattest.h"

#include "base/ttimings.h"
#include "tlogcapture.h"
#include "tstunresponder.h"
#include "tstunserver.h"
#include "tudptestsocket.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <future>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const uint32_t kLoopback = 0x7F000001;

StunIpv4Address loopback(int port)
{
    StunIpv4Address address;
    address.addr = kLoopback;
    address.port = static_cast<uint16_t>(port);
    return address;
}

class StunNatTest : public ::testing::Test
{
protected:
    // Half length: answers from a loaded machine still come within the cycles.
    StunNatTest() : _oldScale(TTimings::scale()) { TTimings::setScale(0.5); }
    ~StunNatTest() override { TTimings::setScale(_oldScale); }

private:
    // The scale found on entry. The destructor puts it back, so that tests which run later in the
    // same process keep their timing.
    double _oldScale;
};
}

TEST_F(StunNatTest, AgainstTheStunServerALoopbackHostIsOpen)
{
    TStunServer server;
    ASSERT_TRUE(server.running());
    const uint16_t port = TUdpTestSocket::freePortPair();
    TLogCapture log("Zorbel.P2P.NetworkLayer.P2PStunClient.OstrelStun");
    StunIpv4Address source;
    bool preservesPort = false;
    bool hairpin = false;
    EXPECT_EQ(RunNatTypeTest(loopback(server.port()), true, &preservesPort, &hairpin, port, &source),
              StunTypeOpen);
    // Without a NAT the mapped address is the one the request was sent from, here the first port
    // of the pair.
    EXPECT_EQ(source, loopback(port));
    EXPECT_TRUE(preservesPort);
    EXPECT_TRUE(hairpin);  // the request to the mapped address reaches the test's own socket
    EXPECT_TRUE(log.contains("test II = 1", "DEBUG")) << log.all();
    EXPECT_TRUE(log.contains("is nat  = 0", "DEBUG")) << log.all();
}

// One row of the table: the name selects the responder's behaviour and also becomes part of the
// test's name.
struct Scenario
{
    const char* name;
    StunNatType expected;
    bool behindNat;  // the mapped address is the responder's stand-in of a NAT
};

// GoogleTest finds this overload by argument lookup and prints the name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class StunResponderScenario : public StunNatTest, public ::testing::WithParamInterface<Scenario>
{
};

TEST_P(StunResponderScenario, GivesItsNatType)
{
    const Scenario& scenario = GetParam();
    TStunResponder responder(scenario.name);
    ASSERT_TRUE(responder.running());
    const uint16_t port = TUdpTestSocket::freePortPair();
    StunIpv4Address source;
    EXPECT_EQ(RunNatTypeTest(loopback(responder.port()), false, nullptr, nullptr, port, &source),
              scenario.expected);
    // A blocked run has no accepted answer to test 1 and so no mapped address to compare.
    if (scenario.expected != StunTypeBlocked) {
        EXPECT_EQ(source.addr, scenario.behindNat ? responder.natAddress() : kLoopback);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StunResponderScenario,
    ::testing::Values(Scenario{"blocked", StunTypeBlocked, false}, Scenario{"firewall", StunTypeFirewall, false},
                      Scenario{"port-dependent-filter", StunTypePortDependedFilter, true},
                      Scenario{"dependent-filter", StunTypeDependentFilter, true},
                      Scenario{"independent-filter", StunTypeIndependentFilter, true},
                      Scenario{"dependent-mapping", StunTypeDependentMapping, true},
                      Scenario{"open", StunTypeOpen, false},
                      // Answers that carry only the test number of a request's id.
                      Scenario{"forged-basic", StunTypeBlocked, false},
                      Scenario{"forged-change-ip", StunTypeFirewall, false},
                      // Answers with a request's own id that are no Binding Response.
                      Scenario{"undecodable-basic", StunTypeBlocked, false},
                      Scenario{"error-change-ip", StunTypeFirewall, false}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
        // GoogleTest takes only letters, digits and underscores in such a name, so
        // "dependent-filter" becomes "dependent_filter".
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

TEST_F(StunNatTest, ASilentServerGetsSevenRoundsOfTheGoldenRequests)
{
    // Bound but never answering. The requests wait in this socket's queue until the run is over
    // and the loop below reads them.
    TUdpTestSocket server("127.0.0.1", 0);
    ASSERT_TRUE(server.bound());
    const uint16_t port = TUdpTestSocket::freePortPair();
    EXPECT_EQ(RunNatTypeTest(loopback(server.port()), false, nullptr, nullptr, port, nullptr),
              StunTypeBlocked);

    std::map<int, int> count;
    uint8_t datagram[2048];
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    ssize_t size;
    // MSG_DONTWAIT makes the call fail once the queue is empty, which ends the loop instead of
    // blocking it.
    while ((size = ::recvfrom(server.fd(), datagram, sizeof datagram, MSG_DONTWAIT,
                              reinterpret_cast<sockaddr*>(&from), &fromSize)) >= 0) {
        // The first octet of the transaction id is the test number.
        const int test = datagram[4];
        ++count[test];
        ASSERT_EQ(size, 28);
        const uint8_t expected[] = {0x00, 0x01, 0x00, 0x08};
        EXPECT_EQ(std::memcmp(datagram, expected, 4), 0);
        // The last byte holds the change flags: 4 asks for another address in test 2, 2 for
        // another port in test 3, and test 1 asks for neither.
        const uint8_t change[] = {0x00, 0x03, 0x00, 0x04, 0, 0, 0,
                                  uint8_t(test == 2 ? 4 : test == 3 ? 2 : 0)};
        EXPECT_EQ(std::memcmp(datagram + 20, change, 8), 0) << "test " << test;
        // Test 1 leaves from the first socket, tests 2 and 3 from the second one on port + 1.
        EXPECT_EQ(ntohs(from.sin_port), test == 1 ? port : port + 1) << "test " << test;
        // recvfrom overwrites the size, so it is set again for the next datagram.
        fromSize = sizeof from;
    }
    // Comparing the whole map also catches a test number that should not be there. Seven rounds of
    // three requests are 21 datagrams.
    EXPECT_EQ(count, (std::map<int, int>{{1, 7}, {2, 7}, {3, 7}}));
}

TEST_F(StunNatTest, AHostThatKeepsSendingCannotHoldTheTest)
{
    // Held by pointer so that the responder can be destroyed while the run may still be going.
    auto responder = std::make_unique<TStunResponder>("flood");
    ASSERT_TRUE(responder->running());
    const uint16_t port = TUdpTestSocket::freePortPair();
    auto test = std::async(std::launch::async, [&] {
        return RunNatTypeTest(loopback(responder->port()), true, nullptr, nullptr, port, nullptr);
    });
    // The run has its own thread and is only polled here, so a run that never ends gives a failed
    // check after 60 seconds. Calling get first would wait without a limit.
    const bool ended = waitUntil(
        [&] { return test.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(60));
    responder.reset();  // ends the flood, so a test that was held ends too
    EXPECT_TRUE(ended);
    EXPECT_EQ(test.get(), StunTypeBlocked);
}

TEST_F(StunNatTest, ATakenLocalPortFailsTheTestWithItsLogLines)
{
    // The common parent of both client loggers, because the warning about the port comes from the
    // socket helpers' logger.
    TLogCapture log("Zorbel.P2P.NetworkLayer.P2PStunClient");
    TUdpTestSocket server("127.0.0.1", 0);
    const uint16_t port = TUdpTestSocket::freePortPair();
    // Occupies only the second port, so the first socket opens and the run fails when it already
    // holds something to release.
    TUdpTestSocket taken("0.0.0.0", static_cast<uint16_t>(port + 1));
    ASSERT_TRUE(taken.bound());
    EXPECT_EQ(RunNatTypeTest(loopback(server.port()), false, nullptr, nullptr, port, nullptr),
              StunTypeFailure);
    EXPECT_TRUE(log.contains("Port " + std::to_string(port + 1) + " for receiving UDP is in use", "WARN"))
        << log.all();
    EXPECT_TRUE(log.contains("Some problem opening port/interface to send on", "ERROR")) << log.all();
    // The first socket was closed again.
    EXPECT_TRUE(TUdpTestSocket("0.0.0.0", port).bound());
}

TEST_F(StunNatTest, AServerWithoutAddressOrPortIsALoggedAssertion)
{
    TLogCapture log("Zorbel.P2P.NetworkLayer.P2PStunClient.OstrelStun");
    StunIpv4Address noAddress = loopback(3478);
    noAddress.addr = 0;
    // The port is valid here and the address is valid in the next call, so each call trips a
    // single assertion, which both logs and throws.
    EXPECT_THROW(RunNatTypeTest(noAddress, false, nullptr, nullptr, 0, nullptr), std::runtime_error);
    EXPECT_THROW(RunNatTypeTest(loopback(0), false, nullptr, nullptr, 0, nullptr), std::runtime_error);
    EXPECT_TRUE(log.contains("dest.addr != 0", "FATAL")) << log.all();
    EXPECT_TRUE(log.contains("dest.port != 0", "FATAL")) << log.all();
}
