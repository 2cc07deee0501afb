#include "base/threadpool.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmyinfo.h"
#include "core/p2ppeer.h"
#include "core/p2ppeermanager.h"
#include "services/p2ppeerad.h"
#include "services/p2prdv.h"
#include "services/p2prelayserver.h"
#include "transport/networkconnection.h"
#include "transport/tcptransport.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// Three ids that differ in every character, so a journal entry can't match the wrong peer.
const char* const kRemote = "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr";
const char* const kRelay = "llllllllllllllllllllllllllllllll";
const char* const kOwn = "oooooooooooooooooooooooooooooooo";

// What happened to the test's collaborators, in order.
struct Journal
{
    // Event and time go in under one lock, so the same index in both vectors belongs to the same
    // event.
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back(event);
        times.push_back(apr_time_now());
    }
    int count(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
    // Returns a copy, so a test can walk through it while pool threads go on adding.
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
    // The times of one event in the order they happened, from which a test works out the gaps
    // between repeats.
    std::vector<apr_time_t> timesOf(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<apr_time_t> found;
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i] == event)
                found.push_back(times[i]);
        return found;
    }
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<apr_time_t> times;
};

// A connection whose state the test sets by hand. It keeps a reference to the journal, which
// therefore has to outlive it, and with it any task that still holds it.
struct FakeConnection : NetworkConnection
{
    FakeConnection(Journal& journal, bool connected, bool connecting)
        : journal(journal), connected(connected), connecting(connecting)
    {
    }
    bool Connect() override { return true; }
    // Leaves a "check" in the journal each time it is asked, which shows how many rounds the peer
    // made and not only what it sent.
    bool IsConnected() override
    {
        journal.add("check");
        return connected;
    }
    bool IsConnecting() override
    {
        // Counted apart from the journal, so that a test can wait until the peer has seen the
        // connection still connecting without adding entries to the order of events.
        ++askedConnecting;
        return connecting;
    }
    bool IsValid() override { return true; }
    bool IsIncoming() override { return false; }
    P2PPeerId GetPeerId() override { return P2PPeerId(kRemote); }
    int64_t GetLastUsed() override { return 0; }
    // As a real connection: nothing leaves before the handshake is done.
    bool SendMessage(const std::shared_ptr<P2PGenericMessage>& message) override
    {
        if (!connected)
            return false;
        // Reached only when connected, so a "send" entry means the message left; a refused one
        // leaves no trace. The cast is unchecked and relies on the tests queuing nothing but
        // P2PMessage.
        journal.add("send " + std::static_pointer_cast<P2PMessage>(message)->GetServiceId().ToString());
        return true;
    }
    bool DropConnection() override { return true; }
    bool DropIfExpired(int64_t) override { return false; }
    void KeepAlive(bool) override {}
    void SetSendFailureCallback(const std::weak_ptr<NetworkConnectionSendFailureInterface>&) override {}
    std::string ToString() override { return "fake"; }

    Journal& journal;
    // Atomic because the test changes the state while a pool thread may be asking for it.
    std::atomic<bool> connected;
    std::atomic<bool> connecting;
    std::atomic<int> askedConnecting{0};
};

// Connections it makes are being established until the test says otherwise.
struct FakeTransport : TCPTransport
{
    FakeTransport(const std::shared_ptr<P2PAccessPoint>& accessPoint, Journal& journal)
        : TCPTransport(accessPoint), journal(journal)
    {
    }
    std::shared_ptr<NetworkConnection> CreateTCPConnection(const std::shared_ptr<P2PPeerAd>&) override
    {
        // The entry is written before the connection is in the list. A test that needs the
        // connection itself must wait for last() to be non-null, not for "connect".
        journal.add("connect");
        std::lock_guard<std::mutex> guard(mutex);
        made.push_back(std::make_shared<FakeConnection>(journal, false, true));
        return made.back();
    }
    bool Send(const std::shared_ptr<P2PMessage>& message) override
    {
        // Names the peer the message is addressed to on its way out, so a test sees that it goes
        // to the relay and not to the remote peer.
        journal.add("relay via " + message->Destination().GetPeerId().ToString());
        return true;
    }
    std::shared_ptr<FakeConnection> last()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return made.empty() ? nullptr : made.back();
    }
    Journal& journal;
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeConnection>> made;
};

// Discoveries are only noted, so no search begins and no advertisement turns up that a test didn't
// supply.
struct FakeManager : P2PPeerManager
{
    FakeManager(const std::shared_ptr<P2PAccessPoint>& accessPoint, Journal& journal)
        : P2PPeerManager(accessPoint), journal(journal)
    {
    }
    void DiscoverPeer(const P2PPeerId&) override { journal.add("discover"); }
    void ScheduleExternalDiscovery(const P2PPeerId&) override { journal.add("external discovery"); }
    Journal& journal;
};

// Claims a lease for whatever peer it is asked about, and notes each question so a test can tell
// that the peer has come this far.
struct LeasingRelayServer : P2PRelayServer
{
    LeasingRelayServer(const std::shared_ptr<P2PAccessPoint>& accessPoint, Journal& journal)
        : P2PRelayServer(accessPoint), journal(journal)
    {
    }
    bool IsActive() override { return true; }
    bool HasValidLease(const P2PPeerId&) override
    {
        journal.add("lease");
        return true;
    }
    Journal& journal;
};

class P2PPeerTest : public ::testing::Test
{
protected:
    // The scale is set before any peer exists, so retry times are short from the start. The fakes
    // take the place of the access point's transport and peer manager.
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        TTimings::setScale(0.01);
        accessPoint->GetMyInfo()->SetPeerId(P2PPeerId(kOwn));
        accessPoint->SetTransport(transport);
        accessPoint->SetPeerManager(manager);
        accessPoint->SetRdv(rdv);
    }
    // Stopping the pool comes first: its tasks use the fakes and the journal, which go away with
    // the fixture, and the scale shouldn't change under a running task.
    void TearDown() override
    {
        accessPoint->GetThreadPool()->Stop();
        TTimings::setScale(_oldScale);
    }
    // Valid for an hour by the corrected clock. Without a relay the host is the only route it
    // offers; with one, the peer has a second to fall back on.
    std::shared_ptr<P2PPeerAd> advertisement(bool withRelay)
    {
        auto ad = std::make_shared<P2PPeerAd>();
        ad->SetPeerId(P2PPeerId(kRemote));
        ad->SetHostname(Hostname("192.0.2.7", Hostname::Tcp));
        ad->SetPort(Port(4500));
        ad->SetExpiry(TTimestamp::correctedNow().getSeconds() + 3600);
        if (withRelay)
            ad->SetRelaySettings(std::make_shared<P2PPeerAd::P2PRelaySettings>(P2PPeerId(kRelay)));
        return ad;
    }
    // The service id serves as the message's mark: a message for "one" appears in the journal as
    // "send one".
    static std::shared_ptr<P2PMessage> message(const std::string& service)
    {
        auto made = std::make_shared<P2PMessage>(false);
        made->Source().SetPeerId(P2PPeerId(kOwn));
        made->Destination().SetPeerId(P2PPeerId(kRemote));
        made->SetServiceId(P2PServiceId(service));
        return made;
    }

    double _oldScale = 1;
    // Declared before the access point and the fakes, so it is destroyed after them; they hold
    // references to it.
    Journal journal;
    // A case's own journal, kept until the pool has stopped: a send task may
    // still write to it after the case.
    std::deque<Journal> caseJournals;
    std::shared_ptr<P2PAccessPoint> accessPoint = std::make_shared<P2PAccessPoint>();
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>(accessPoint, journal);
    std::shared_ptr<FakeManager> manager = std::make_shared<FakeManager>(accessPoint, journal);
    std::shared_ptr<P2PRdv> rdv = P2PRdv::Create(accessPoint);
};
}

TEST_F(P2PPeerTest, TwoMessagesQueuedBackToBackLeaveInOneTask)
{
    // Queued while the connection still comes up, so neither is written at once.
    auto connection = std::make_shared<FakeConnection>(journal, false, true);
    auto peer = P2PPeer::Create(accessPoint, connection);
    // With the pool held, both messages are waiting before a task can take the first.
    accessPoint->GetThreadPool()->SetPaused(true);
    peer->QueueMessage(message("one"));
    peer->QueueMessage(message("two"));
    connection->connecting = false;
    connection->connected = true;
    // Queuing may already have asked for the state of the connection, so only entries from here on
    // are compared.
    const size_t before = journal.all().size();
    accessPoint->GetThreadPool()->SetPaused(false);
    ASSERT_TRUE(waitUntil([&] { return journal.count("send two") == 1; }));
    const std::vector<std::string> all = journal.all();
    // A single check followed by both sends: one task took the two messages in one round. A second
    // task would have checked the connection again before "two".
    EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()),
              (std::vector<std::string>{"check", "send one", "send two"}));
}

TEST_F(P2PPeerTest, AMessageWithNothingBeforeItLeavesAtOnceAndOneSendersMessagesKeepTheirOrder)
{
    auto connection = std::make_shared<FakeConnection>(journal, true, false);
    auto peer = P2PPeer::Create(accessPoint, connection);
    // No task can run: what leaves now leaves on this thread.
    accessPoint->GetThreadPool()->SetPaused(true);
    // Checked right after the call without waiting, since the message has to be written within
    // QueueMessage itself.
    peer->QueueMessage(message("one"));
    EXPECT_EQ(journal.count("send one"), 1);
    // With the connection down, "two" can't be written and stays in the queue. It is up again for
    // "three", so only the order holds that one back.
    connection->connected = false;
    peer->QueueMessage(message("two"));
    connection->connected = true;
    // "two" still waits for the task: "three" may not pass it.
    peer->QueueMessage(message("three"));
    EXPECT_EQ(journal.count("send three"), 0);
    accessPoint->GetThreadPool()->SetPaused(false);
    ASSERT_TRUE(waitUntil([&] { return journal.count("send three") == 1; }));
    // The checks in between are left out; just the order of the messages counts here.
    std::vector<std::string> sends;
    for (const std::string& event : journal.all())
        if (event.compare(0, 5, "send ") == 0)
            sends.push_back(event);
    EXPECT_EQ(sends, (std::vector<std::string>{"send one", "send two", "send three"}));
    // With the queue empty again, the next one leaves at once as well.
    accessPoint->GetThreadPool()->SetPaused(true);
    // "send three" is noted before the task that wrote it has finished, so an early "four" may
    // still find it at work. Each try queues another, and one or more sent is enough.
    ASSERT_TRUE(waitUntil([&] {
        peer->QueueMessage(message("four"));
        return journal.count("send four") > 0;
    }));
    accessPoint->GetThreadPool()->SetPaused(false);
}

TEST_F(P2PPeerTest, AMessageQueuedAsTheSendTaskEndsIsSentAllTheSame)
{
    // Each message is queued the moment the last one went, while the send
    // task that took it may still be on its way out.
    struct CountingConnection : FakeConnection
    {
        using FakeConnection::FakeConnection;
        // Only counts, so that as little as possible lies between the sending and the next message
        // being queued.
        bool SendMessage(const std::shared_ptr<P2PGenericMessage>&) override
        {
            ++sent;
            return true;
        }
        std::atomic<int> sent{0};
    };
    auto connection = std::make_shared<CountingConnection>(journal, true, false);
    auto peer = P2PPeer::Create(accessPoint, connection);
    // The moment between a task's last look at the queue and its end is short, so many rounds are
    // needed to hit it.
    const int kMessages = 2000;
    for (int i = 1; i <= kMessages; ++i) {
        peer->QueueMessage(message("m"));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Yields instead of sleeping, because a pause here would let the task finish before the
        // next message is queued. The ten seconds are reached only when a message is stuck.
        while (connection->sent.load() < i && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        ASSERT_EQ(connection->sent.load(), i) << "message " << i << " was left in the queue";
    }
}

// A connection that closes hands back the message it could not write, from
// its own thread, which only tries the peer's mutex. Another thread is in
// the peer at that moment: the message still leads to a new connection.
TEST_F(P2PPeerTest, AMessageHandedBackAsTheConnectionClosesWhileThePeerIsBusyLeadsToANewConnection)
{
    // Its check holds whoever asks, inside the peer's mutex, while told to.
    struct HoldingConnection : FakeConnection
    {
        using FakeConnection::FakeConnection;
        bool IsConnected() override
        {
            if (holding) {
                // Tells the test that the other thread is now inside the peer and holds its mutex.
                inside = true;
                // A limit, so that a failing test ends instead of spinning forever.
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (holding && std::chrono::steady_clock::now() < end)
                    std::this_thread::yield();
            }
            return FakeConnection::IsConnected();
        }
        std::atomic<bool> holding{false};
        std::atomic<bool> inside{false};
    };
    auto ad = advertisement(false);
    // The advertisement gives an address but no relay, so a new connection is the one way left for
    // the message.
    auto peer = P2PPeer::Create(accessPoint, ad);
    auto connection = std::make_shared<HoldingConnection>(journal, true, false);
    peer->AddConnection(connection);
    // Set only after AddConnection, which could otherwise be held on the test's own thread if it
    // asks for the state.
    connection->holding = true;
    std::thread busy([&] { peer->IsConnected(); });
    ASSERT_TRUE(waitUntil([&] { return connection->inside.load(); }));
    connection->connected = false;
    // Called while the other thread is still held in the check, so trying the mutex fails here.
    // Releasing it before this line would let the call succeed and leave the case untested.
    peer->OnFailedSend(message("back"));
    connection->holding = false;
    busy.join();
    // Nothing else would wake the peer: the pool holds no task of it.
    EXPECT_TRUE(waitUntil([&] { return journal.count("connect") == 1; })) << "the message waits unattended";
}

TEST_F(P2PPeerTest, WithoutConnectionOrAdvertisementItKeepsTheMessageAndRetriesEvery20Seconds)
{
    // Known by its id alone, so there is nothing to connect to and no relay to use.
    auto peer = P2PPeer::Create(accessPoint, P2PPeerId(kRemote));
    peer->QueueMessage(message("kept"));
    // Three rounds give two gaps to measure.
    ASSERT_TRUE(waitUntil([&] { return journal.count("discover") >= 3; }));
    const std::vector<apr_time_t> runs = journal.timesOf("discover");
    // Only a lower bound, since a busy machine can make a gap longer but the retry must not come
    // early.
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_GE(runs[i] - runs[i - 1], TTimings::get(TTimings::P2PPeerNoRouteRetry));
    EXPECT_EQ(journal.count("connect"), 0);
    auto connection = std::make_shared<FakeConnection>(journal, true, false);
    // The message has waited through the rounds above; a connection that is up is all it needed.
    peer->AddConnection(connection);
    EXPECT_TRUE(waitUntil([&] { return journal.count("send kept") == 1; })) << "the message was kept";
}

TEST_F(P2PPeerTest, AFailedProofMarksTheAdvertisementIncorrectAndTheRelayTakesOver)
{
    // What the handshake's failure reason should lead to: how many connections are made in total
    // and whether the relay is used.
    struct Case { int reason; int connections; bool relayed; };
    // After reasons 0 and 1 the one connection remains the last and the message goes to the relay.
    // After reason 4 a second connection is made instead.
    const Case cases[] = {{0, 1, true}, {1, 1, true}, {4, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // A journal for each case lets its counts start at zero. Adding to the end of a deque
        // leaves earlier elements where they are, so references held by older fakes stay valid.
        Journal& local = caseJournals.emplace_back();
        auto own = std::make_shared<FakeTransport>(accessPoint, local);
        accessPoint->SetTransport(own);
        // New for each case, because a mark left on the advertisement by one failure would carry
        // over into the next case.
        auto ad = advertisement(true);
        auto peer = P2PPeer::Create(accessPoint, ad);
        peer->QueueMessage(message("m"));
        ASSERT_TRUE(waitUntil([&] { return own->last() != nullptr; }));
        std::shared_ptr<FakeConnection> first = own->last();
        // The handshake fails only once the send task has found the new
        // connection still connecting and gone to wait for it.
        ASSERT_TRUE(waitUntil([&] { return first->askedConnecting.load() > 0; }));
        // Cleared before the failure is reported, so that a peer asking at once finds the
        // connection neither up nor still coming up.
        first->connecting = false;
        peer->OnConnectionAuthenticationFailed(first, c.reason);
        if (c.relayed) {
            EXPECT_TRUE(waitUntil([&] { return local.count(std::string("relay via ") + kRelay) == 1; }));
        } else {
            EXPECT_TRUE(waitUntil([&] { return local.count("connect") == 2; }));
        }
        EXPECT_EQ(local.count("connect"), c.connections);
        // Ends this peer's work before the next case puts in another transport.
        peer->Stop();
    }
}

TEST_F(P2PPeerTest, APeerHoldingARelayLeaseHereIsNeitherConnectedToNorRelayedTo)
{
    auto relayServer = std::make_shared<LeasingRelayServer>(accessPoint, journal);
    accessPoint->SetRelayServer(relayServer);
    // The advertisement offers both a host and a relay, so without the lease either route would be
    // open and the two zeros below would not hold.
    auto peer = P2PPeer::Create(accessPoint, advertisement(true));
    peer->QueueMessage(message("m"));
    // A second question means the first round is over, and a connection or relayed message it led
    // to would be in the journal by now.
    ASSERT_TRUE(waitUntil([&] { return journal.count("lease") >= 2; }));
    EXPECT_EQ(journal.count("connect"), 0);
    EXPECT_EQ(journal.count(std::string("relay via ") + kRelay), 0);
}

TEST_F(P2PPeerTest, RetiredOnlyWhenIdleLongWithoutAValidAdvertisementOrConnection)
{
    // The age by which the threshold lies in the past in the case of a peer that was active just
    // now.
    const int64_t age = TTimings::get(TTimings::P2PPeerRetirementAge);
    struct Case { const char* name; bool ad; bool connected; int64_t olderThanFromNow; bool retired; };
    // The first case meets all the conditions and is retired; each of the others changes one
    // thing, and that alone must keep the peer.
    const Case cases[] = {
        {"idle, no advertisement", false, false, 1, true},
        {"recently active", false, false, -age, false},
        {"valid advertisement", true, false, 1, false},
        {"connected", false, true, 1, false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<P2PPeerAd> ad = advertisement(false);
        auto peer = c.ad ? P2PPeer::Create(accessPoint, ad) : P2PPeer::Create(accessPoint, P2PPeerId(kRemote));
        if (c.connected)
            peer->AddConnection(std::make_shared<FakeConnection>(journal, true, false));
        // The argument is the time before which the last activity must lie. One microsecond past
        // now makes a peer created a moment ago count as long idle, while now minus the age leaves
        // it recent.
        EXPECT_EQ(peer->CheckExpiredMessages(apr_time_now() + c.olderThanFromNow), c.retired) << c.name;
    }
}
