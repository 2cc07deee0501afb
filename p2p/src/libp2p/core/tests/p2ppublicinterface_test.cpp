/*
 * Exercises the library facade against a real configuration database, with a recording function in
 * the host's place. library() builds a facade on loopback, certify() gives it a certificate for
 * its own peer id, and started() adds the primary user and starts it. That order matters: Start
 * answers false without a certificate and raises an assertion without a primary user, and the user
 * can't be changed afterwards. The time scale, the connection state and the certificate key are
 * process-wide, so SetUp sets them and TearDown puts them back.
 */
#include "core/p2ppublicinterface.h"

#include "base/threadpool.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_table.h"
#include "database/tdatabaseinstance.h"
#include "platform/tconnectionstate.h"
#include "services/p2ppeerad.h"
#include "services/p2ppeercertificate.h"
#include "transport/p2pstunserverlist.h"
#include "tdatabasefoldertest.h"
#include "tlogcapture.h"
#include "tloopbacktcpport.h"
#include "tpeercertificateissuer.h"
#include "twaituntil.h"
#include "xml/tserialxml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <vector>

namespace {
const char* const kLogger = "Zorbel.P2P.AbstractLayer.P2PPublicInterface";

// The facade with its access point in reach of the test.
struct OpenFacade : P2PPublicInterface
{
    using P2PPublicInterface::GetAccessPoint;
    using P2PPublicInterface::P2PPublicInterface;
};

// The runtime's side: takes every request and keeps its command and body.
struct RecordingHost
{
    // The returned function captures this, so the host must outlive each facade started with it;
    // as a fixture member it outlives the facades local to a test. It answers 0 and never calls
    // the reply function, so no request gets a reply.
    P2PHttpSendFunction function()
    {
        return [this](const std::string& command, const std::string&, const TSerialXML::Leaf* body,
                      P2PHttpReplyFunction, std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>*,
                      std::shared_ptr<TSerialXML::Leaf>*) {
            // The body is written out before the lock is taken, and a null body is kept as an
            // empty text.
            std::ostringstream text;
            if (body)
                TSerialXML::writeToStream(text, *body);
            std::lock_guard<std::mutex> guard(mutex);
            taken.emplace_back(command, text.str());
            return 0;
        };
    }
    // Returns copies in order of arrival, so the caller can look at them without the lock while
    // further requests come in.
    std::vector<std::string> bodiesOf(const std::string& command)
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<std::string> bodies;
        for (const auto& request : taken)
            if (request.first == command)
                bodies.push_back(request.second);
        return bodies;
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> taken;
};

// Offline, so that the connection monitor leaves the relay roles alone;
// listening on loopback only.
class P2PPublicInterfaceTest : public TDatabaseFolderTest
{
protected:
    P2PPublicInterfaceTest() : TDatabaseFolderTest("p2pfacade") {}
    void SetUp() override
    {
        TDatabaseFolderTest::SetUp();
        _oldScale = TTimings::scale();
        // Waits and periods run at a tenth of their normal length; the retries of a failing
        // construction profit from it too.
        TTimings::setScale(0.1);
        TConnectionState::setOverride(TConnectionState::NeverConnected);
        // Certificates made by the test issuer are checked against this key, so it has to be in
        // place before certify() runs.
        P2PPeerCertificate::SetPublicKey(TPeerCertificateIssuer::publicKey());
    }
    void TearDown() override
    {
        P2PPeerCertificate::SetPublicKey(TDsaKey());
        TConnectionState::setOverride(TConnectionState::FromSystem);
        TTimings::setScale(_oldScale);
        TDatabaseFolderTest::TearDown();
    }
    // With keepPeerId the facade reads its peer id from the database or stores a new one there;
    // without it the database is left alone. The constructor throws when the id can be neither
    // read nor stored, and then no facade comes back. Port 0 is the socket convention for letting
    // the system choose a port.
    std::unique_ptr<OpenFacade> library(bool keepPeerId = true)
    {
        auto made = std::make_unique<OpenFacade>(mgr.get(), keepPeerId);
        made->SetListeningAddress("127.0.0.1", 0);
        return made;
    }
    static void certify(P2PPublicInterface& facade)
    {
        // The certificate names the facade's own id, so it can be issued only after construction.
        // It expires 3600 seconds from the corrected clock.
        const std::string certificate = TPeerCertificateIssuer::issue(
            facade.GetPeerId().ToString(), TTimestamp::correctedNow().getSeconds() + 3600);
        ASSERT_TRUE(facade.SetPeerCertificate(certificate.data(), certificate.size()));
    }
    // Certified, with its primary user, started.
    std::unique_ptr<OpenFacade> started(const std::string& user = "u1")
    {
        std::unique_ptr<OpenFacade> made = library();
        certify(*made);
        made->SetPrimaryUserId(P2PUserId(user));
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one. The caller gets the facade even if the start failed.
        EXPECT_TRUE(made->Start(host.function()));
        return made;
    }
    // Gives each row as "ConfigName|PeerId", with NULL spelt out for a missing value. A failed
    // select gives one odd entry and not an empty list, so it can't pass for an empty table.
    std::vector<std::string> storedPeerIds()
    {
        TDatabase::Table access(mgr.get(), "cfg", "P2PConfiguration");
        TDatabase::ResultSet result(access.driverConfig());
        std::vector<std::string> found;
        if (access.selectWhere(result, "ConfigName,PeerId", "1=1") != 0)
            return {"select failed"};
        // The result already stands on its first row, so nextRow is called from the second on: two
        // rows need one call.
        for (int i = 0; i < result.rowCount(); ++i) {
            if (i)
                result.nextRow();
            const char* name = result.getEntry(0);
            const char* id = result.getEntry(1);
            found.push_back(std::string(name ? name : "NULL") + "|" + (id ? id : "NULL"));
        }
        mgr->dropInstance("cfg");
        return found;
    }
    void execute(const std::string& statement)
    {
        int changed = 0;
        ASSERT_EQ(mgr->getInstance("cfg")->execute(changed, statement), 0) << statement;
    }
    // Whether a task posted to the library's pool now runs.
    static bool poolRuns(OpenFacade& facade)
    {
        // A pool thread sets ran while the test thread polls it, hence the atomic.
        struct Flag : ThreadPoolCallbackInterface
        {
            void ThreadPoolCallback() override { ran = true; }
            std::atomic<bool> ran{false};
        };
        auto flag = std::make_shared<Flag>();
        // In a paused pool the task would stay queued, ran would stay false and the wait would run
        // out, giving false.
        facade.GetAccessPoint()->GetThreadPool()->AddTask(ThreadPoolTask(127, flag, nullptr));
        return waitUntil([&] { return flag->ran.load(); });
    }

    RecordingHost host;
    double _oldScale = 1;
};
}

TEST_F(P2PPublicInterfaceTest, TheFirstConstructionStoresANewPeerIdAndTheNextReusesIt)
{
    std::string first;
    {
        auto facade = library();
        first = facade->GetPeerId().ToString();
        // library() passes the database manager as a raw pointer, so the first facade is stopped
        // and destroyed before reopen() touches the manager.
        facade->Stop();
    }
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}"))) << first;
    EXPECT_EQ(storedPeerIds(), std::vector<std::string>{"Default|" + first});
    reopen();
    auto again = library();
    EXPECT_EQ(again->GetPeerId().ToString(), first);
    again->Stop();
}

TEST_F(P2PPublicInterfaceTest, WithoutTheTableEachConstructionHasAnotherPeerIdAndNothingIsStored)
{
    auto one = library(false);
    auto two = library(false);
    EXPECT_NE(one->GetPeerId(), two->GetPeerId());
    EXPECT_TRUE(std::regex_match(one->GetPeerId().ToString(), std::regex("[0-9a-f]{32}")));
    one->Stop();
    two->Stop();
    // Not even an empty database file may appear when the id isn't to be kept.
    EXPECT_FALSE(std::filesystem::exists(root + "/tdata/cfg.db"));
}

TEST_F(P2PPublicInterfaceTest, APeerIdThatCannotBeReadOrStoredLeavesTheLibraryUnbuiltAndTheTableAsItWas)
{
    struct Case
    {
        const char* name;
        const char* create;
        const char* fill;
        const char* failure;
    };
    // The first table lacks the columns ConfigName and PeerId, so the read itself fails. The
    // second can be read but has no Default row, and a new row fails because Owner is NOT NULL and
    // has no default. Each holds one row that must survive.
    const Case cases[] = {
        {"a table the read cannot use",
         "CREATE TABLE P2PConfiguration(ConfigId INTEGER PRIMARY KEY, Name TEXT, Peer TEXT);",
         "INSERT INTO P2PConfiguration(Name, Peer) VALUES ('Default', 'kept');",
         "Unable to read the peer id from the configuration database"},
        {"a table no new id can be stored in",
         "CREATE TABLE P2PConfiguration(ConfigId INTEGER PRIMARY KEY AUTOINCREMENT, ConfigName TEXT UNIQUE, "
         "PeerId TEXT, Owner TEXT NOT NULL);",
         "INSERT INTO P2PConfiguration(ConfigName, PeerId, Owner) VALUES ('Other', 'kept', 'x');",
         "Unable to store the new peer id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        // The table may be left from the case before, and CREATE TABLE would fail on it.
        execute("DROP TABLE IF EXISTS P2PConfiguration;");
        execute(c.create);
        execute(c.fill);
        mgr->dropInstance("cfg");
        TLogCapture log(kLogger);
        EXPECT_THROW(library(), std::runtime_error);
        int failures = 0;
        // rfind with position 0 tests for a prefix, so each log line that begins with the failure
        // text adds 1.
        for (const TLogCapture::Line& line : log.lines())
            failures += line.text.rfind(c.failure, 0) == 0;
        EXPECT_EQ(failures, 3) << "tried a few times, a pause apart\n" << log.all();
        EXPECT_TRUE(log.contains("Unable to read or store the peer id", "FATAL"));
        // Names that merely begin with cfg.db pass, which admits the side files SQLite puts next
        // to a database.
        for (const auto& file : std::filesystem::directory_iterator(root + "/tdata"))
            EXPECT_EQ(file.path().filename().string().rfind("cfg.db", 0), 0u)
                << "no database of another identity: " << file.path();
        int changed = 0;
        auto rows = mgr->getInstance("cfg");
        // Setting ConfigId to itself alters nothing, but SQLite counts each matched row as
        // changed, so the count is the number of rows: 1 is the row filled in above.
        ASSERT_EQ(rows->execute(changed, "UPDATE P2PConfiguration SET ConfigId=ConfigId;"), 0);
        EXPECT_EQ(changed, 1) << "nothing was added to the table";
        mgr->dropInstance("cfg");
    }
}

TEST_F(P2PPublicInterfaceTest, StartWithoutCertificateAnswersFalseAndLeavesThePoolRunning)
{
    auto facade = library();
    // With the user set, the missing certificate is the one thing that can keep Start from
    // succeeding.
    facade->SetPrimaryUserId(P2PUserId("u1"));
    EXPECT_FALSE(facade->Start(host.function()));
    EXPECT_FALSE(facade->IsInitialized());
    EXPECT_TRUE(poolRuns(*facade));
    facade->Stop();
    EXPECT_TRUE(host.bodiesOf("P2PShutdown").empty()) << "a library never started says no goodbye";
}

TEST_F(P2PPublicInterfaceTest, CallsOutOfOrderRaiseTheLoggedAssertion)
{
    auto facade = library();
    certify(*facade);
    struct Case
    {
        const char* expression;
        std::function<void()> call;
    };
    // The facade is certified but has no primary user yet, so the last entry gets past the
    // certificate and fails on the user. The captured facade isn't started by any of these calls,
    // so their order doesn't matter.
    const Case beforeStart[] = {
        {"_initialized", [&] { facade->GetGlobalListService(); }},
        {"_initialized", [&] { facade->GetMyPeerAd(); }},
        {"_initialized", [&] { facade->DumpStatus(); }},
        {"_initialized", [&] { facade->SetRelayServer(true, 3); }},
        {"_initialized", [&] { facade->AddUserId(P2PUserId("u2")); }},
        {"!_accessPoint->GetMyInfo()->GetPrimaryUserId().IsUnknownId()", [&] { facade->Start(host.function()); }},
    };
    for (const Case& c : beforeStart) {
        // A fresh capture for each case, since four entries after the first expect the same text
        // and could otherwise be satisfied by an earlier one.
        TLogCapture log(kLogger);
        EXPECT_THROW(c.call(), std::runtime_error) << c.expression;
        // The space after the expression makes it match as a whole, and the text before it keeps
        // "_initialized" from matching "!_initialized".
        EXPECT_TRUE(log.contains(std::string("Assertion failed: ") + c.expression + " ", "FATAL")) << log.all();
    }
    EXPECT_FALSE(facade->IsInitialized());
    EXPECT_TRUE(poolRuns(*facade)) << "a start that failed its check paused the pool for good";
    // Unlike the calls above, GetTransport works before the start.
    EXPECT_NE(facade->GetTransport(), nullptr);

    // The failed start leaves the facade usable: once the user is set, the same object starts.
    facade->SetPrimaryUserId(P2PUserId("u1"));
    ASSERT_TRUE(facade->Start(host.function()));
    EXPECT_NE(facade->GetGlobalListService(), nullptr);
    TLogCapture log(kLogger);
    EXPECT_THROW(facade->SetPrimaryUserId(P2PUserId("u2")), std::runtime_error);
    EXPECT_TRUE(log.contains("Assertion failed: !_initialized ", "FATAL")) << log.all();
    facade->Stop();
}

TEST_F(P2PPublicInterfaceTest, StopHandsOneShutdownWithThePeerIdToTheHostFunction)
{
    auto facade = started();
    const std::string peerId = facade->GetPeerId().ToString();
    EXPECT_TRUE(facade->Stop());
    // The second Stop still answers true, and neither it nor the destructor run by reset() may
    // send another shutdown.
    EXPECT_TRUE(facade->Stop());
    facade.reset();
    // Read after the facade is gone, so a message sent during destruction would be counted as
    // well.
    const std::vector<std::string> bodies = host.bodiesOf("P2PShutdown");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find(peerId), std::string::npos) << bodies[0];
}

TEST_F(P2PPublicInterfaceTest, DumpStatusGivesTheOwnAdvertisementAndTheRelayRoles)
{
    struct Case
    {
        const char* name;
        std::function<void(P2PPublicInterface&)> arrange;
        std::string users;
        std::string leaderOf;
        const char* relays;
    };
    // The expected texts follow from the arrange step: SetRelayServer(true, 3) gives "0 out of 3"
    // because no client has taken a lease, and users are joined with a comma and a space in the
    // order they were added.
    const Case cases[] = {
        {"one user, no leadership, no relay", [](P2PPublicInterface&) {}, "u1", "",
         "Relay Server - off\nRelay Client - off\n"},
        {"two users, a leadership, relay server",
         [](P2PPublicInterface& facade) {
             facade.AddUserId(P2PUserId("u2"));
             facade.BecomeLeaderFor(P2PUserId("l1"));
             facade.SetRelayServer(true, 3);
         },
         "u1, u2", "l1", "Relay Server - on\nRelay server status\nissued 0 out of 3 leases\nRelay Client - off\n"},
        {"relay client", [](P2PPublicInterface& facade) { facade.SetRelayClient(true); }, "u1", "",
         "Relay Server - off\nRelay Client - on\nRelay client status\nno valid leases\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        auto facade = started();
        // Runs after the start, because AddUserId and SetRelayServer raise an assertion before it.
        c.arrange(*facade);
        EXPECT_EQ(facade->DumpStatus(), "Edge peer status\nPeerId: " + facade->GetPeerId().ToString() +
                                            "\nUsers: " + c.users + "\nLeaderOf: " + c.leaderOf + "\n" + c.relays);
        facade->Stop();
    }
}

TEST_F(P2PPublicInterfaceTest, AListeningAddressIsListenedOnAndAdvertisedOnceConnected)
{
    const uint16_t port = TLoopbackTcpPort::freePort();
    ASSERT_NE(port, 0);
    auto facade = library();
    // Replaces the address with port 0 that library() set, since the test must know the port to
    // connect to it.
    facade->SetListeningAddress("127.0.0.1", port);
    certify(*facade);
    facade->SetPrimaryUserId(P2PUserId("u1"));
    // Lifts the fixture's offline setting for this test, before Start so that the library never
    // runs offline here; TearDown resets it.
    TConnectionState::setOverride(TConnectionState::AlwaysConnected);
    ASSERT_TRUE(facade->Start(host.function()));
    EXPECT_TRUE(TLoopbackTcpPort::accepts(port));
    // The port accepts as soon as Start returns, but the advertisement gets its hostname some time
    // later, hence the wait. Unescaped, the expected text has two backslashes after the colon.
    EXPECT_TRUE(waitUntil([&] { return facade->GetMyPeerAd()->GetHostname().ToString() == "tcp:\\\\127.0.0.1"; }));
    EXPECT_EQ(facade->GetMyPeerAd()->GetPort().GetNumber(), port);
    facade->Stop();
}

TEST_F(P2PPublicInterfaceTest, TheStunServerListHoldsOnlyWhatAddStunServerAdded)
{
    // The list is static and outlives each facade, so it is emptied before the test and again
    // after it.
    P2PStunServerList::Clear();
    auto facade = started();
    // Starting the library must not add servers of its own.
    EXPECT_TRUE(P2PStunServerList::Entries().empty());
    P2PPublicInterface::AddStunServer(Hostname("127.0.0.1:3478"), Port(3478));
    const std::vector<P2PStunAddress> entries = P2PStunServerList::Entries();
    ASSERT_EQ(entries.size(), 1u);
    // The hostname is kept exactly as given, with its port suffix; the separate Port isn't merged
    // with it or taken from it.
    EXPECT_EQ(entries[0].GetHostname().GetHost(), "127.0.0.1:3478");
    EXPECT_EQ(entries[0].GetPort().GetNumber(), 3478u);
    facade->Stop();
    P2PStunServerList::Clear();
}

TEST_F(P2PPublicInterfaceTest, TheMaximumOfPoolThreadsIsReadWhenTheLibraryIsBuilt)
{
    const int before = P2PAccessPoint::GetThreadPoolMaxThreads();
    P2PPublicInterface::SetThreadPoolMaxThreads(3);
    auto facade = library();
    // The limit is static, so it is restored at once. The pool still answering 3 afterwards shows
    // that it took the value while being built.
    P2PPublicInterface::SetThreadPoolMaxThreads(before);
    EXPECT_EQ(facade->GetAccessPoint()->GetThreadPool()->GetMaxThreads(), 3);
    facade->Stop();
}
