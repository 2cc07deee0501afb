/*
 * Drives the peer-to-peer binding through its life: enabling with a certificate, registering
 * users, opening channels, sending, stopping and starting again. The fixture gives each test a
 * private database folder and a free loopback port, and registers the databases before a binding
 * is made and clears them after it is gone. A second group of tests needs no running network and
 * checks how proxy text, the STUN server list and environment settings are read. Log capture is
 * part of many checks, because several failures return just false, null or an empty string and are
 * told apart by their log line.
 */
#include "p2p/tp2p.h"
#include "p2p/tp2pproxytext.h"
#include "p2p/tp2psettings.h"

#include "command/ttransport.h"
#include "common/truntimesettings.h"
#include "core/p2pmessage.h"
#include "core/p2ppublicinterface.h"
#include "stun/stunservername.h"
#include "transport/p2pstunserverlist.h"
#include "database/tdatabasemgr.h"
#include "database/txmldbadapter.h"
#include "platform/tsystemproxy.h"
#include "tdatafolderenvironment.h"
#include "tlogcapture.h"
#include "tloopbacktcpport.h"
#include "tpeercertificateissuer.h"
#include "tservicestandin.h"
#include "ttempfolder.h"
#include "xml/txmldoc.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Stands in for the HTTP handler. It answers 1 to whatever arrives and never calls the reply
// function, so no test here depends on serving a request.
int refuseRequest(const std::string&, const std::string&, const TSerialXML::Leaf*, P2PHttpReplyFunction,
                  std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>*, std::shared_ptr<TSerialXML::Leaf>*)
{
    return 1;
}

// A binding over a private data folder, listening on a free loopback port,
// checking certificates with the test key.
class BindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An assertion in SetUp skips the test body, so nothing runs against a missing data
        // folder.
        ASSERT_FALSE(testDataRoot().empty());
        _folder = makeTempFolder();
        _databases = std::make_unique<TDatabaseMgr>(_folder + "/tdata");
        // The users' tables, as the runtime hands them to its users' groups.
        TXMLDbAdapter::getRegistry().setDbMgr(_databases.get());
        binding = make(0);
    }

    void TearDown() override
    {
        // The order matters. The binding reaches the databases through a raw pointer and so goes
        // first; the registry is cleared before the object it points to is destroyed; the folder
        // goes when nothing uses it. Member destruction would not do this, as _databases is
        // declared after binding and would be destroyed before it.
        binding.reset();
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        _databases.reset();
        removeFolder(_folder);
        // The proxy setting belongs to the process and not to the binding, so a test that sets one
        // would otherwise pass it on to the next.
        TSystemProxy::setConfigured("");
    }

    // Mode 0 gives the binding with the real library, mode 1 the simulation over memory
    // transports.
    std::unique_ptr<TP2P> make(int mode)
    {
        TP2P::Config config;
        // Asked for at each use rather than stored, and valid as long as the fixture holds the
        // databases. This is why the binding must not outlive them.
        config.databases = [this] { return _databases.get(); };
        config.httpFunction = refuseRequest;
        config.runtimeMode = mode;
        config.settings.listenHost = "127.0.0.1";
        config.settings.listenPort = TLoopbackTcpPort::freePort();
        // The key that matches the test issuer, so certificates made in enable() pass the check.
        config.settings.certificateKeyFile = TServiceStandIn::dsaPublicKeyFile();
        return std::make_unique<TP2P>(std::move(config));
    }

    // Enables the user zann with a fresh certificate for the given peer id, dated an hour ahead.
    // Passing an id other than the binding's own is how tests provoke a refusal.
    bool enable(const std::string& peerId)
    {
        const std::string certificate =
            TPeerCertificateIssuer::issue(peerId, TTimestamp::correctedNow().getSeconds() + 3600);
        // The certificate text is cut at its first 'A' into the two parts enableP2P takes, and the
        // letter itself is dropped: "12A34" would become "12" and "34".
        const size_t a = certificate.find('A');
        return binding->enableP2P("zann", certificate.substr(0, a), certificate.substr(a + 1));
    }

    std::unique_ptr<TP2P> binding;

private:
    std::string _folder;
    std::unique_ptr<TDatabaseMgr> _databases;
};
}

// The peer interface exists before enabling, but is neither connected nor initialised until a
// certificate is accepted. Disabling drops the interface, while the peer id survives because it is
// stored.
TEST_F(BindingTest, EnablingStartsTheLibraryOnceAndDisablingDropsItKeepingThePeerId)
{
    const std::string peerId = binding->getLocalPeerIdText();
    ASSERT_EQ(peerId.size(), 32u);
    ASSERT_TRUE(binding->getPeerInterface());
    EXPECT_FALSE(binding->isConnected());

    ASSERT_TRUE(enable(peerId));
    EXPECT_TRUE(binding->isConnected());
    EXPECT_TRUE(binding->getPeerInterface()->IsInitialized());
    {
        TLogCapture log("Zorbel.RT.P2P");
        // The certificate is nonsense, yet the call succeeds: while enabled, the binding returns
        // at once without looking at it. The missing log line confirms that no second start was
        // tried.
        EXPECT_TRUE(binding->enableP2P("zann", "1", "bad")) << "already enabled";
        EXPECT_FALSE(log.contains("enabling P2P"));
    }
    binding->disableP2P();
    EXPECT_FALSE(binding->isConnected());
    EXPECT_FALSE(binding->getPeerInterface());
    EXPECT_EQ(binding->getLocalPeerIdText(), peerId) << "read again from the configuration table";
}

// Follows the module's order of Initialize, Start, Stop, Terminate and a new Start. Between Stop
// and the next Start, neither the network nor a user may come up, even if a late caller asks.
TEST_F(BindingTest, ItsStopTakesTheNetworkDownAndNothingStartsUntilItStartsAgain)
{
    const std::string peerId = binding->getLocalPeerIdText();
    ASSERT_TRUE(binding->Initialize());
    binding->Start();
    ASSERT_TRUE(enable(peerId));
    binding->addLocalUser("User0001", "zann", {}, {});
    binding->Stop();
    EXPECT_FALSE(binding->isConnected());
    EXPECT_FALSE(binding->getPeerInterface()) << "stopped with the module, not left to the end";
    {
        TLogCapture log("Zorbel.RT.P2P");
        EXPECT_FALSE(enable(peerId)) << "a task machine reaching its connected state while the runtime stops";
        EXPECT_TRUE(log.contains("the peer network is not started: the runtime stops", "INFO"));
        binding->addLocalUser("User0002", "zbo", {}, {});
        EXPECT_FALSE(binding->hasLocalUser("User0002"));
    }
    // Asking for the id can itself create the library, as it does at the top of this test. After
    // Stop it must not, so the answer is empty.
    EXPECT_EQ(binding->getLocalPeerIdText(), "") << "no library made";
    binding->Terminate();
    EXPECT_FALSE(binding->getPeerInterface()) << "nor at the end";

    binding->Start();
    // The id is read anew here and must not be empty again, since the certificate is issued for
    // it.
    EXPECT_TRUE(enable(binding->getLocalPeerIdText()));
    binding->disableP2P();
}

// Milder than Stop: the connection and its channels go on serving, but new channels, new users and
// a later enable are refused.
TEST_F(BindingTest, RefusingStartsLeavesWhatRunsAndMakesNothingNew)
{
    const std::string peerId = binding->getLocalPeerIdText();
    ASSERT_TRUE(enable(peerId));
    binding->addLocalUser("User0001", "zann", {}, {});
    // Opened before the refusal, so that the same lookup afterwards finds a running channel while
    // "zcy" would need a new one.
    ASSERT_NE(binding->getUserChannel("User0001", "zbo"), nullptr);
    binding->refuseStarts();
    EXPECT_NE(binding->getUserChannel("User0001", "zbo"), nullptr) << "a running channel still serves";
    EXPECT_EQ(binding->getUserChannel("User0001", "zcy"), nullptr) << "no new one";
    binding->addLocalUser("User0002", "zdi", {}, {});
    EXPECT_FALSE(binding->hasLocalUser("User0002"));
    // Once the network is down, the refusal also covers bringing it up again, even with the
    // certificate that worked before.
    binding->disableP2P();
    EXPECT_FALSE(enable(peerId));
}

TEST_F(BindingTest, ACertificateOfAnotherPeerKeepsTheNetworkOffUntilAGoodOne)
{
    const std::string peerId = binding->getLocalPeerIdText();
    {
        TLogCapture log("Zorbel.RT.P2P");
        // Thirty-two characters, the length of a real peer id, so the refusal is about the wrong
        // peer and not a malformed id.
        EXPECT_FALSE(enable(std::string(32, 'e')));
        EXPECT_TRUE(log.contains("Unable to set peer certificate, possibly the clock on the host machine is wrong",
                                 "ERROR"));
    }
    EXPECT_FALSE(binding->isConnected());
    // The failed attempt leaves the interface in place but uninitialised, so a good certificate
    // can follow on the same binding without making it anew.
    EXPECT_FALSE(binding->getPeerInterface()->IsInitialized());
    EXPECT_TRUE(enable(peerId));
    EXPECT_TRUE(binding->isConnected());
    binding->disableP2P();
}

TEST_F(BindingTest, AnUnreadableProxyMeansNoProxyAndOneErrorWithoutItsPassword)
{
    // Has credentials but no host, so it cannot be parsed. Enabling must still succeed, going on
    // without a proxy.
    TSystemProxy::setConfigured("http://ann:secret@/");
    TLogCapture log("Zorbel.RT.P2P");
    ASSERT_TRUE(enable(binding->getLocalPeerIdText()));
    EXPECT_TRUE(log.contains("error parsing proxy http:///", "ERROR")) << log.all();
    EXPECT_FALSE(log.contains("secret")) << log.all();
    binding->disableP2P();
}

TEST_F(BindingTest, LocalUsersAreRegisteredOnce)
{
    EXPECT_FALSE(binding->hasLocalUser("u1"));
    TLogCapture log("Zorbel.RT.P2P");
    binding->addLocalUser("u1", "zann", {"zx"}, {"zy"});
    // The second registration differs in its id to show which one wins: the first stays, and the
    // call leaves just a warning.
    binding->addLocalUser("u1", "zother", {}, {});
    EXPECT_TRUE(log.contains("Adding local user u1 zid zann", "INFO"));
    EXPECT_TRUE(log.contains("user u1 already created", "WARN"));
    EXPECT_TRUE(binding->hasLocalUser("u1"));
    EXPECT_EQ(binding->getZorbelIdOfUser("u1"), "zann");
    // An unknown user gives an empty string and not an exception, so the FATAL line is the sole
    // sign that the lookup failed.
    EXPECT_EQ(binding->getZorbelIdOfUser("u2"), "");
    EXPECT_TRUE(log.contains("error getting zorbel id for useru2", "FATAL"));
}

// Three different reasons give the same null channel, so each is identified by its warning. The
// user is registered first, so that the missing connection is the one reason in the first check.
TEST_F(BindingTest, NoChannelWhileDisconnectedForAnUnknownUserOrToTheUsersOwnId)
{
    binding->addLocalUser("u1", "zann", {}, {});
    {
        TLogCapture log("Zorbel.RT.P2P");
        EXPECT_FALSE(binding->getUserChannel("u1", "zbob"));
        EXPECT_TRUE(log.contains("Unable to get p2p channel, _connected is false", "WARN"));
    }
    ASSERT_TRUE(enable(binding->getLocalPeerIdText()));
    TLogCapture log("Zorbel.RT.P2P");
    EXPECT_FALSE(binding->getUserChannel("u2", "zbob"));
    EXPECT_TRUE(log.contains("Unable to get p2p channel, _getUser returned null", "WARN"));
    // A channel to oneself is refused although the user is known and the network is up.
    EXPECT_FALSE(binding->getUserChannel("u1", "zann"));
    EXPECT_TRUE(log.contains("own id zann", "WARN"));
    binding->disableP2P();
}

TEST_F(BindingTest, AGroupMessageToAUserWithoutAGlobalListIsDropped)
{
    auto before = std::make_shared<P2PMessage>(false);
    binding->_sendMessage(false, P2PUserId("zbob"), before);
    // Without a running library the message is left untouched: it keeps its initial status and
    // gets no source, so a caller can tell it from one that was dropped.
    EXPECT_EQ(before->GetStatus(), P2PMessageStatus::Outgoing) << "no library running: not sent";
    EXPECT_TRUE(before->Source().GetUserId().IsUnknownId());

    ASSERT_TRUE(enable(binding->getLocalPeerIdText()));
    auto group = std::make_shared<P2PMessage>(false);
    binding->_sendMessage(true, P2PUserId("zbob"), group);
    EXPECT_EQ(group->GetStatus(), P2PMessageStatus::Dropped);
    // The source is filled in even for a dropped message. It comes from the id given to enableP2P,
    // as no local user is registered in this test.
    EXPECT_EQ(group->Source().GetUserId().ToString(), "zann");
    {
        TLogCapture log("Zorbel.RT.P2P");
        binding->_sendMessage(false, P2PUserId(), std::make_shared<P2PMessage>(false));
        EXPECT_TRUE(log.contains("Asked to send to NULL dest, _sendMessage aborted", "ERROR"));
    }
    binding->disableP2P();
}

// The count returned is of messages taken, not of messages understood. These two have no content,
// but taking them keeps unreadable ones from being offered again and again.
TEST_F(BindingTest, OfflineMessagesGoToTheUsersServerWhichTakesEvenUnreadableOnes)
{
    binding->addLocalUser("u1", "zann", {}, {});
    TLogCapture log("Zorbel.RT.P2P");
    std::vector<std::shared_ptr<TXMLDoc>> messages{std::make_shared<TXMLDoc>("Message"),
                                                   std::make_shared<TXMLDoc>("Message")};
    EXPECT_EQ(2u, binding->deliverToLocalUser("u1", messages).size());
    EXPECT_TRUE(log.contains("2 offline messages", "INFO")) << log.all();
    EXPECT_TRUE(binding->deliverToLocalUser("unknown", messages).empty());
}

TEST_F(BindingTest, TheSimulationModeUsesMemoryTransportsAndNoLibrary)
{
    // The new binding is built before the assignment destroys the one from SetUp, so both exist
    // for a moment; each has its own port.
    binding = make(1);
    EXPECT_EQ(binding->getLocalPeerIdText().size(), 32u);
    EXPECT_FALSE(binding->getPeerInterface());
    // Empty certificate parts are enough here, since the simulation has no library to check them.
    EXPECT_TRUE(binding->enableP2P("zann", "", ""));
    EXPECT_TRUE(binding->isConnected());
    std::shared_ptr<TTransport> tx = binding->createTransport(true, "zbob", TP2P::USER_PIPE, "zbobUserPipe");
    // Transports are shared by direction, user and pipe kind. The pipe name is not part of the
    // key, so "other" returns the existing one, while another kind or direction gives a new one.
    EXPECT_EQ(binding->createTransport(true, "zbob", TP2P::USER_PIPE, "other"), tx);
    EXPECT_NE(binding->createTransport(true, "zbob", TP2P::GROUP_PIPE, "zbobGroupPipe"), tx);
    std::shared_ptr<TTransport> rx = binding->createTransport(false, "zbob", TP2P::USER_PIPE, "zbobUserPipe");
    EXPECT_NE(rx, tx);
    EXPECT_EQ(rx->getDirection(), TTransport::Receiving);
    EXPECT_EQ(tx->getAddress(), "zbob");
    // Group pipes get the user's id with "P" appended as their address, so that in memory they do
    // not meet the same user's user pipe at "zbob".
    EXPECT_EQ(binding->createTransport(true, "zbob", TP2P::GROUP_PIPE, "g")->getAddress(), "zbobP");
    binding->disableP2P();
    EXPECT_FALSE(binding->isConnected());
}

// A missing port means the default, but a colon with nothing, letters or a number above 65535
// behind it makes the whole text unreadable. In a list by scheme the http entry is taken, and a
// list with https alone is refused. IPv6 hosts lose their brackets.
TEST(P2PProxyText, Forms)
{
    const struct
    {
        std::string text;
        bool read;
        std::string host;
        int port;
    } cases[] = {
        {"proxy.example:8080", true, "proxy.example", 8080},
        {"proxy.example", true, "proxy.example", TP2PProxyText::kDefaultPort},
        {"http://ann:pw@proxy.example:3128/", true, "proxy.example", 3128},
        {"http=web:81;https=secure:82", true, "web", 81},
        {"https=secure:82", false, "", 0},
        {"[::1]:3128", true, "::1", 3128},
        {"proxy.example:", false, "", 0},
        {"proxy.example:80x", false, "", 0},
        {"proxy.example:70000", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        TP2PProxyText proxy;
        EXPECT_EQ(proxy.parse(c.text), c.read) << c.text;
        // Host and port are compared for readable texts only; after a failed parse their values
        // are not promised.
        if (c.read) {
            EXPECT_EQ(proxy.host, c.host) << c.text;
            EXPECT_EQ(proxy.port, c.port) << c.text;
        }
    }
    EXPECT_EQ(TP2PProxyText::withoutCredentials("http://ann:pw@proxy:1/"), "http://proxy:1/");
    EXPECT_EQ(TP2PProxyText::withoutCredentials("proxy:1"), "proxy:1");
}

// Constructing the binding is enough to fill the library's server list; nothing is enabled here.
// The two ports differ, so a port lost on the way and replaced by a default would show.
TEST(P2PSettings, EachStunServerReachesTheLibraryWithItsPort)
{
    TP2P::Config config;
    config.settings.stunServers = {{"127.0.0.1", 3479}, {"127.0.0.2", 3478}};
    TP2P binding(std::move(config));
    std::vector<std::pair<uint32_t, int>> read;
    for (const P2PStunAddress& entry : P2PStunServerList::Entries()) {
        StunIpv4Address address;
        // Address and port are both decoded from the entry's host name, which is how the port
        // travels. Entries whose name is not in that form are passed over.
        if (ParseStunServerName(entry.GetHostname().GetHost(), address))
            read.emplace_back(address.addr, address.port);
    }
    const std::vector<std::pair<uint32_t, int>> expected{{0x7F000001, 3479}, {0x7F000002, 3478}};
    EXPECT_EQ(read, expected);
}

TEST(P2PSettings, FromTheEnvironmentWithThePortOffset)
{
    setenv("ZORBEL_P2P_LISTEN_HOST", "127.0.0.1", 1);
    setenv("ZORBEL_P2P_LISTEN_PORT", "7000", 1);
    // One list with each form: no port gives 3478, blanks around an entry are trimmed, "bad:x" is
    // left out for its port, and the trailing comma adds no empty entry.
    setenv("ZORBEL_STUN_SERVERS", "stun.a, stun.b:3479,bad:x,", 1);
    setenv("ZORBEL_P2P_ALLOW_LOCAL_PEERS", "1", 1);
    // Added to the configured port: 7000 + 12 = 7012.
    TRuntimeSettings::setPortOffset(12);
    const TP2PSettings settings = TP2PSettings::fromSettings();
    // Environment and offset are process-wide, so they are undone as soon as the settings are
    // read. The last check relies on this, as it reads the settings again with nothing set.
    unsetenv("ZORBEL_P2P_LISTEN_HOST");
    unsetenv("ZORBEL_P2P_LISTEN_PORT");
    unsetenv("ZORBEL_STUN_SERVERS");
    unsetenv("ZORBEL_P2P_ALLOW_LOCAL_PEERS");
    TRuntimeSettings::setPortOffset(0);
    EXPECT_EQ(settings.listenHost, "127.0.0.1");
    EXPECT_EQ(settings.listenPort, 7012);
    const std::vector<std::pair<std::string, int>> servers{{"stun.a", 3478}, {"stun.b", 3479}};
    EXPECT_EQ(settings.stunServers, servers);
    EXPECT_TRUE(settings.allowLocalPeers);
    EXPECT_EQ(TP2PSettings::fromSettings().listenPort, 0) << "unset: the library chooses";
}

TEST(P2PSettings, TheBoundsOfConnectionsInTheirHandshakeKeepTheirDefaultsUnlessCounts)
{
    struct Case
    {
        const char* total;
        const char* perAddress;
        size_t expectedTotal;
        size_t expectedPerAddress;
    };
    // Unset values use the defaults 64 and 8 silently. Zero and negative numbers, letters, and
    // even "4 " with its trailing blank are refused in favour of the same defaults.
    const Case cases[] = {{nullptr, nullptr, 64, 8}, {"200", "2", 200, 2}, {"0", "-3", 64, 8}, {"x", "4 ", 64, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.total ? c.total : "unset") + " " + (c.perAddress ? c.perAddress : "unset"));
        // A null value must remove the variable, or the case would see what the previous one left
        // behind.
        for (const auto& [name, value] : {std::pair<const char*, const char*>{"ZORBEL_P2P_HALF_OPEN_LIMIT", c.total},
                                          {"ZORBEL_P2P_HALF_OPEN_PER_ADDRESS", c.perAddress}})
            value ? setenv(name, value, 1) : unsetenv(name);
        // Made anew for each case and before the settings are read, so the line count below covers
        // this case alone.
        TLogCapture log("Zorbel.RT.SETTINGS");
        const TP2PSettings settings = TP2PSettings::fromSettings();
        EXPECT_EQ(settings.halfOpen.total, c.expectedTotal);
        EXPECT_EQ(settings.halfOpen.perAddress, c.expectedPerAddress);
        // Each bad value is named once, with the default that stands instead.
        const bool badTotal = c.total && c.expectedTotal == 64;
        const bool badPerAddress = c.perAddress && c.expectedPerAddress == 8;
        // The two flags add up as 0 or 1 each: "200" and "2" expect no line, "0" and "-3" expect
        // two.
        EXPECT_EQ(log.lines().size(), static_cast<size_t>(badTotal) + badPerAddress) << log.all();
        const std::string total = std::string("p2pHalfOpenLimit \"") + (c.total ? c.total : "") +
                                  "\" (ZORBEL_P2P_HALF_OPEN_LIMIT) is not a whole number from 1 to 999999;"
                                  " the default 64 is used";
        const std::string perAddress = std::string("p2pHalfOpenPerAddress \"") + (c.perAddress ? c.perAddress : "") +
                                       "\" (ZORBEL_P2P_HALF_OPEN_PER_ADDRESS) is not a whole number from 1 to"
                                       " 999999; the default 8 is used";
        // Compared with the flag rather than just expected, so the warning must also be absent
        // when the value was good or unset.
        EXPECT_EQ(badTotal, log.contains(total, "WARN")) << log.all();
        EXPECT_EQ(badPerAddress, log.contains(perAddress, "WARN")) << log.all();
    }
    unsetenv("ZORBEL_P2P_HALF_OPEN_LIMIT");
    unsetenv("ZORBEL_P2P_HALF_OPEN_PER_ADDRESS");
}
