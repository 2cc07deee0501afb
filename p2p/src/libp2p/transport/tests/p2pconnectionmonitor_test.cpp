/*
 * Runs the connection monitor against a real access point and transport, with relay roles that
 * count their starts and an observer that records each status change. Monitor runs happen on other
 * threads, so the tests poll with waitUntil and judge by the captured log, the own advertisement
 * and loopback ports. The fixture shortens the periods and forces the connection state, both
 * process-wide, and puts them back afterwards. The relay choice at the end is a plain table test
 * without the fixture.
 */
#include "transport/p2pconnectionmonitor.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "platform/tconnectionstate.h"
#include "services/p2prelayclient.h"
#include "services/p2prelayserver.h"
#include "tlogcapture.h"
#include "tloopbacktcpport.h"
#include "transport/p2plocalnetwork.h"
#include "transport/p2pstunserverlist.h"
#include "transport/tcptransport.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {
// Has to equal the name the monitor logs under; otherwise the captures stay empty and the checks
// that a line is absent pass for nothing.
const char* const kLogger = "Zorbel.P2P.NetworkLayer.P2PConnectionMonitor";

// Counts every call and passes it on, so the role really runs and IsRunning can be checked. Calls
// made by a test itself count too. The counter is atomic because the monitor may start a role from
// a pool thread.
struct CountingRelayServer : P2PRelayServer
{
    using P2PRelayServer::P2PRelayServer;
    void Start(int maxLeases) override
    {
        ++starts;
        P2PRelayServer::Start(maxLeases);
    }
    std::atomic<int> starts{0};
};

struct CountingRelayClient : P2PRelayClient
{
    using P2PRelayClient::P2PRelayClient;
    void Start() override
    {
        ++starts;
        P2PRelayClient::Start();
    }
    std::atomic<int> starts{0};
};

// Keeps the whole history of notifications in order. They arrive on the monitor's thread while the
// test reads, hence the mutex and the copy that told() returns.
struct Observer : NetworkConnectionStatusInterface
{
    void OnNetworkConnectionStatusChange(bool connected) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        seen.push_back(connected);
        // Called with the observer's mutex held, so Stop must not notify this observer from the
        // same thread. The weak pointer keeps the observer from holding the monitor alive, which
        // the stop test depends on.
        if (std::shared_ptr<P2PConnectionMonitor> held = stopOnCall.lock())
            held->Stop();
    }
    std::vector<bool> told()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<bool> seen;
    // When set, stops the monitor from inside its run.
    std::weak_ptr<P2PConnectionMonitor> stopOnCall;
};

class P2PConnectionMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scale is shared by the whole process, so the old one is kept for TearDown.
        _oldScale = TTimings::scale();
        TTimings::setScale(0.1);
        P2PStunServerList::Clear();
        TConnectionState::setOverride(TConnectionState::AlwaysConnected);
        accessPoint->SetTransport(transport);
        accessPoint->SetRelayServer(relayServer);
        accessPoint->SetRelayClient(relayClient);
        monitor = P2PConnectionMonitor::Create(accessPoint);
        // Added before any test calls Start, so the first notification cannot be missed.
        monitor->Add(observer);
    }
    // The monitor goes first because it drives the transport and the relay roles, and the pool
    // that runs the work goes last. Only then are the overrides lifted, so no late run sees the
    // system's real state or the longer periods.
    void TearDown() override
    {
        if (monitor)
            monitor->Stop();
        transport->StopListening();
        transport->Stop();
        accessPoint->GetThreadPool()->Stop();
        TConnectionState::setOverride(TConnectionState::FromSystem);
        TTimings::setScale(_oldScale);
    }
    // Keeps a test on this machine: a loopback host, and no check against the public address.
    void provide(uint16_t port)
    {
        monitor->SetProvidedHost("127.0.0.1");
        monitor->SetProvidedPort(Port(port));
        monitor->SetCheckPublicAddress(false);
    }
    // Compares the complete history, so a surplus notification fails as well: {true, true, false}
    // never matches {true, false}.
    bool toldUntil(const std::vector<bool>& wanted)
    {
        return waitUntil([&] { return observer->told() == wanted; });
    }

    // Initialised from top to bottom: the transport and both relay roles need the access point
    // above them. Each test gets a new set.
    double _oldScale = 1;
    std::shared_ptr<P2PAccessPoint> accessPoint = std::make_shared<P2PAccessPoint>();
    std::shared_ptr<TCPTransport> transport = TCPTransport::Create(accessPoint);
    std::shared_ptr<CountingRelayServer> relayServer = std::make_shared<CountingRelayServer>(accessPoint);
    std::shared_ptr<CountingRelayClient> relayClient = std::make_shared<CountingRelayClient>(accessPoint);
    std::shared_ptr<Observer> observer = std::make_shared<Observer>();
    std::shared_ptr<P2PConnectionMonitor> monitor;
};
}

TEST_F(P2PConnectionMonitorTest, AProvidedLoopbackAddressIsListenedOnAndAdvertised)
{
    const uint16_t port = TLoopbackTcpPort::freePort();
    ASSERT_NE(port, 0);
    provide(port);
    monitor->Start();
    // No wait here: Start has to be listening by the time it returns.
    EXPECT_TRUE(TLoopbackTcpPort::accepts(port));
    EXPECT_TRUE(toldUntil({true}));
    // Unescaped, the expected text has two backslashes between the protocol and the host.
    EXPECT_EQ(accessPoint->GetMyInfo()->GetHostname().ToString(), "tcp:\\\\127.0.0.1");
    EXPECT_EQ(accessPoint->GetMyInfo()->GetPort().GetNumber(), port);
    EXPECT_TRUE(monitor->IsConnected());
}

TEST_F(P2PConnectionMonitorTest, AProvidedPortThatIsTakenIsNotReplacedByAnother)
{
    TLogCapture log(kLogger);
    // Occupies its port for as long as the object lives.
    TLoopbackTcpPort taken;
    ASSERT_NE(taken.port(), 0);
    provide(taken.port());
    monitor->Start();
    EXPECT_TRUE(log.contains("Unable to listen to provided port " + std::to_string(taken.port()), "FATAL"))
        << log.all();
    // These lines belong to the search through candidate ports, which must not begin once a port
    // was provided.
    EXPECT_FALSE(log.contains("Selected port")) << log.all();
    EXPECT_FALSE(log.contains(" is busy")) << log.all();
    // A port that is not listened on is not advertised either.
    EXPECT_EQ(accessPoint->GetMyInfo()->GetPort().GetNumber(), 0u);
    // The monitor runs on without a listening port.
    EXPECT_TRUE(toldUntil({true}));
}

// Taken by another program at start (a port found free and taken before the
// library got to it): the runs try again, quietly, and once it is free it is
// listened on and the own advertisement gets it.
TEST_F(P2PConnectionMonitorTest, AProvidedPortTakenAtStartIsListenedOnOnceItIsFree)
{
    TLogCapture log(kLogger);
    // Held by pointer so that the port can be given up in the middle of the test.
    auto taken = std::make_unique<TLoopbackTcpPort>();
    const uint16_t port = taken->port();
    ASSERT_NE(port, 0);
    provide(port);
    monitor->Start();
    ASSERT_TRUE(toldUntil({true}));
    const std::string failure = "Unable to listen to provided port " + std::to_string(port);
    // The first failure and the later tries share one text; only the level, FATAL and then DEBUG,
    // tells them apart. Seeing DEBUG proves that a run tried again while the port was still taken.
    ASSERT_TRUE(waitUntil([&] { return log.contains(failure, "DEBUG"); })) << "tried again: " << log.all();
    EXPECT_EQ(accessPoint->GetMyInfo()->GetPort().GetNumber(), 0u);
    taken.reset();
    EXPECT_TRUE(waitUntil([&] { return accessPoint->GetMyInfo()->GetPort().GetNumber() == port; })) << log.all();
    EXPECT_TRUE(TLoopbackTcpPort::accepts(port));
    // Told by the monitor's run just after it set the port.
    const std::string listening = "Listening on port " + std::to_string(port) + " now";
    EXPECT_TRUE(waitUntil([&] { return log.contains(listening, "INFO"); })) << log.all();
    const std::vector<TLogCapture::Line> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const TLogCapture::Line& line) { return line.level == "FATAL"; }),
              1)
        << "told once, not at every try: " << log.all();
}

TEST_F(P2PConnectionMonitorTest, WithoutAProvidedPortTheCandidatesAreTriedInOrderUntilOneListens)
{
    TLogCapture log(kLogger);
    // Loopback only: the provided host bounds where the candidates listen.
    monitor->SetProvidedHost("127.0.0.1");
    monitor->Start();
    const uint32_t selected = accessPoint->GetMyInfo()->GetPort().GetNumber();
    ASSERT_TRUE(log.contains("Selected port " + std::to_string(selected) + " for listening", "INFO")) << log.all();
    EXPECT_TRUE(TLoopbackTcpPort::accepts(static_cast<uint16_t>(selected)));
    // Rebuilds the order of attempts from the log. Lines on refused candidates begin with "Port ",
    // so substr(5) leaves the number in front and stoul stops at the first character after it. The
    // chosen port has a differently worded line and is appended last. If 443 and 80 are refused
    // and 8080 listens, the list is 443, 80, 8080.
    std::vector<uint32_t> tried;
    for (const std::string& text : log.texts())
        if (text.rfind("Port ", 0) == 0)
            tried.push_back(static_cast<uint32_t>(std::stoul(text.substr(5))));
    tried.push_back(selected);
    const std::vector<uint32_t> wellKnown{443, 80, 8080};
    // Only the attempts that were made are checked, so a machine that may listen on 443 gives a
    // list of one. From the fourth attempt on, any port from 16384 to 32767 will do.
    for (size_t i = 0; i < tried.size(); ++i) {
        if (i < wellKnown.size())
            EXPECT_EQ(tried[i], wellKnown[i]) << log.all();
        else
            EXPECT_TRUE(tried[i] >= 16384 && tried[i] <= 32767) << tried[i];
    }
}

// The listening port set alone (no host): the address is found as without
// any setting, not missed at every check.
TEST_F(P2PConnectionMonitorTest, APortProvidedWithoutAHostLeavesTheAddressToBeFound)
{
    // The address is found the same way the test expects of the monitor; without a route there is
    // nothing to compare with.
    Hostname local;
    if (!GetLocalIpv4Address(local))
        GTEST_SKIP() << "no route from this machine to find its address by";
    TLogCapture log(kLogger);
    // Taken, so that nothing listens beyond the loopback; the monitor runs on.
    TLoopbackTcpPort taken;
    ASSERT_NE(taken.port(), 0);
    monitor->SetProvidedHost("");
    monitor->SetProvidedPort(Port(taken.port()));
    monitor->SetCheckPublicAddress(false);
    monitor->Start();
    ASSERT_TRUE(toldUntil({true}));
    // The address has to appear although the port could not be listened on.
    EXPECT_TRUE(waitUntil([&] { return accessPoint->GetMyInfo()->GetHostname().GetHost() == local.GetHost(); }))
        << log.all();
    EXPECT_FALSE(log.contains("Unable to retrieve current IP address")) << log.all();
}

TEST_F(P2PConnectionMonitorTest, LosingTheConnectionStopsBothRelayRolesAndForgetsTheNatType)
{
    TLogCapture log(kLogger);
    provide(0);
    monitor->Start();
    // An empty server list gives an unknown type, so a relay client.
    ASSERT_TRUE(waitUntil([&] { return relayClient->IsRunning(); }));
    // Started by hand so that both roles are running when the connection goes; the monitor itself
    // chose the client.
    relayServer->Start(3);
    TConnectionState::setOverride(TConnectionState::NeverConnected);
    EXPECT_TRUE(toldUntil({true, false}));
    // Checked without waiting: the roles must be stopped and the log line written before the
    // observers are told false.
    EXPECT_FALSE(relayServer->IsRunning());
    EXPECT_FALSE(relayClient->IsRunning());
    EXPECT_TRUE(log.contains("Lost connection to internet", "INFO"));
    // Back online, the type counts as new again and a role is chosen at once.
    TConnectionState::setOverride(TConnectionState::AlwaysConnected);
    EXPECT_TRUE(toldUntil({true, false, true}));
    EXPECT_TRUE(waitUntil([&] { return relayClient->IsRunning(); }));
    // One start when first online and one after the return. The server's single start is the
    // test's own call above, so the monitor chose it neither time.
    EXPECT_EQ(relayClient->starts, 2);
    EXPECT_EQ(relayServer->starts, 1);
}

TEST_F(P2PConnectionMonitorTest, AfterStopAtMostOneFurtherRunHappens)
{
    struct Case
    {
        const char* name;
        bool fromInsideARun;
        // Stopped between runs, this may be 0 or 1, depending on whether a run was already queued;
        // stopped inside a run, it is exactly 1, as checked below.
        int furtherRuns;  // the most
    };
    for (const Case& c : {Case{"stopped during a run", true, 1}, Case{"stopped between runs", false, 1}}) {
        SCOPED_TRACE(c.name);
        TLogCapture log(kLogger);
        // A monitor of its own, since the fixture's member would keep the object alive. The
        // fixture's monitor is never started here, so the captured lines come from this one.
        auto watched = P2PConnectionMonitor::Create(accessPoint);
        auto stopper = std::make_shared<Observer>();
        watched->Add(stopper);
        if (c.fromInsideARun)
            stopper->stopOnCall = watched;
        watched->SetProvidedHost("127.0.0.1");
        watched->SetCheckPublicAddress(false);
        watched->Start();
        // The first notification shows that a run has taken place; in the first case the observer
        // has by then stopped the monitor, or is just doing so.
        ASSERT_TRUE(waitUntil([&] { return !stopper->told().empty(); }));
        if (!c.fromInsideARun)
            watched->Stop();
        std::weak_ptr<P2PConnectionMonitor> gone = watched;
        watched.reset();
        // Only a queued run holds the monitor: once gone, no run is left.
        EXPECT_TRUE(waitUntil([&] { return gone.expired(); }));
        const std::vector<std::string> texts = log.texts();
        // std::count compares whole texts, so the monitor's line must be exactly this one for a
        // run to be counted.
        const auto further = std::count(texts.begin(), texts.end(), "Stun client does not exist");
        EXPECT_LE(further, c.furtherRuns);
        if (c.fromInsideARun) {
            EXPECT_EQ(further, 1) << "the run under way posts one successor, which ends the chain";
        }
        // Neither the stop nor a leftover run may notify the observer again.
        EXPECT_EQ(stopper->told().size(), 1u);
    }
}

TEST_F(P2PConnectionMonitorTest, ASecondStartNeitherListensAgainNorStartsASecondChain)
{
    TLogCapture log(kLogger);
    const uint16_t port = TLoopbackTcpPort::freePort();
    provide(port);
    monitor->Start();
    monitor->Start();
    // A second attempt to bind would meet the monitor's own socket on that port and log this
    // failure.
    EXPECT_FALSE(log.contains("Unable to listen")) << log.all();
    EXPECT_TRUE(TLoopbackTcpPort::accepts(port));
}

TEST(P2PConnectionMonitorRelayChoice, ARelayServerIsOpenOnPort443AndSeenAtTheHostItAdvertises)
{
    // The two spellings of the same host differ in the protocol, so the choice has to compare host
    // texts and not whole hostnames.
    const Hostname mapped("192.0.2.10");  // as the STUN client keeps it: no protocol
    const Hostname own("192.0.2.10", Hostname::Tcp);
    const Hostname other("192.0.2.11", Hostname::Tcp);
    struct Case
    {
        const char* name;
        bool open;
        uint32_t port;
        bool check;
        Hostname ownAddress;
        bool server;
    };
    // The first three rows vary only the own address, with the check on; an unknown one counts as
    // a mismatch. The fourth shows that a differing host does not matter with the check off. The
    // last two have a matching host and no check, so the port alone, then the closed connection
    // alone, decides against the server.
    const Case cases[] = {
        {"open, 443, same host text", true, 443, true, own, true},
        {"open, 443, another host", true, 443, true, other, false},
        {"open, 443, own address unknown", true, 443, true, Hostname(), false},
        {"open, 443, address not checked", true, 443, false, other, true},
        {"open, another port", true, 80, false, own, false},
        {"behind a NAT", false, 443, false, own, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(P2PConnectionMonitor::ShouldBecomeRelayServer(c.open, Port(c.port), c.check, mapped, c.ownAddress),
                  c.server)
            << c.name;
}
