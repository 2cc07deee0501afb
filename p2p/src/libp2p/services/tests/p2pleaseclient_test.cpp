/*
 * Drives the lease client through its runs and checks whom it asks, which lease it holds and what
 * its observers hear. In the first fixture the pool is paused and the clock is moved by hand: a
 * test offers candidates, calls run(), takes the request the Recorder caught, lets the server
 * named in it answer, and calls run() again before it looks at the outcome. The second fixture
 * lets runs happen on the pool, which is why the Recorder locks its state. Both shorten the global
 * time scale and restore it afterwards.
 */
#include "base/threadpool.h"
#include "base/ttimestamp.h"
#include "p2pleasetestsupport.h"
#include "services/p2pleaseclient.h"
#include "services/p2pleaseserver.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

namespace {
const char* const kLogger = "Zorbel.P2P.ServiceLayer.P2PLeaseClient";
const std::string kClient(32, 'c');
// kC is made of the letter e, as c is already the client's own id.
const std::string kA(32, 'a'), kB(32, 'b'), kC(32, 'e'), kS(32, 's');

// A lease server as a relay-server advertisement offers it.
std::shared_ptr<P2PLeasePlayer> candidate(const std::string& peer)
{
    return std::make_shared<P2PLeasePlayer>(P2PGenericId(peer), P2PPeerId(peer));
}

struct Recorder : LeaseClientCallbackInterface
{
    void SendLeaseRequest(std::shared_ptr<P2PMessage> message) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        requests.push_back(message);
    }
    void OnLeaseChanged(bool held) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        changes.push_back(held);
    }
    void FindLeaseServers() override
    {
        std::lock_guard<std::mutex> guard(mutex);
        ++finds;
    }
    // The peers asked since the last call, in order.
    std::vector<std::string> asked()
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<std::string> peers;
        // The member taken marks how far earlier calls have read. The requests themselves stay in
        // the vector, so request() and lastRequest() still find messages that were already
        // reported here.
        for (size_t i = taken; i < requests.size(); ++i)
            peers.push_back(requests[i]->Destination().GetPeerId().ToString());
        taken = requests.size();
        return peers;
    }
    int findCount()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return finds;
    }
    // Gives null as long as no request with this index has come, so a test can poll for it.
    std::shared_ptr<P2PMessage> request(size_t index)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return index < requests.size() ? requests[index] : nullptr;
    }
    std::vector<bool> takeChanges()
    {
        std::lock_guard<std::mutex> guard(mutex);
        // The swap empties the member, so each call returns just the changes since the one before.
        // This local hides the request counter of the same name.
        std::vector<bool> taken;
        taken.swap(changes);
        return taken;
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<P2PMessage>> requests;
    size_t taken = 0;
    std::vector<bool> changes;
    int finds = 0;
};

// At a tenth of the time; runs come when the test calls them, on the test's
// clock (the pool is paused, so the queued runs never start).
class LeaseClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        TTimings::setScale(0.1);
        // The pool is paused before Start, otherwise a worker could begin the first queued run and
        // race with the runs the test calls itself.
        pool->SetPaused(true);
        client->Add(recorder);
        client->Start();
    }
    void TearDown() override
    {
        // The client stops first, while the pool it queues its runs on is still there. The scale
        // goes back last, when neither can go on working with the short times.
        client->Stop();
        pool->Stop();
        TTimings::setScale(_oldScale);
    }
    // With maxLeases 0 the server has no room for any lease and refuses the first request.
    std::shared_ptr<P2PLeaseServer> server(const std::string& id, int32_t maxLeases = 3)
    {
        // The server gets the client's clock, so the expiry it grants and the client's own idea of
        // now agree.
        auto created = P2PLeaseServer::Create(P2PGenericId(id), maxLeases,
                                              leaseSeconds(TTimings::P2PLeaseRequestedDuration), clock);
        servers[id] = created;
        return created;
    }
    // The server named by the request answers it, and the answer is handed to the client.
    void answer(const std::shared_ptr<P2PMessage>& request)
    {
        // The destination picks the server, so the test must have made it with server() before;
        // at() throws for an id that is not in the map.
        const std::string id = request->Destination().GetPeerId().ToString();
        std::shared_ptr<P2PMessage> response;
        int32_t type = -1;
        // The second argument of overTheWire names the sender of each leg: the client for the
        // request, the server for the answer. The client checks that sender against the id inside
        // the answer.
        ASSERT_TRUE(servers.at(id)->HandleRequest(overTheWire(*request, kClient), response, type));
        client->OnIncomingMessage(overTheWire(*response, id));
    }
    std::shared_ptr<P2PMessage> lastRequest()
    {
        std::lock_guard<std::mutex> guard(recorder->mutex);
        // At least one request must have been recorded, as back() on an empty vector is undefined.
        return recorder->requests.back();
    }
    // The run takes place on the test's own thread, so it is finished when this returns.
    void run() { client->ThreadPoolCallback(); }
    // One period later, a run.
    void nextRun()
    {
        clock->Advance(TTimings::get(TTimings::P2PLeaseClientPeriod));
        run();
    }
    // Asks A, which grants a first lease.
    void holdLeaseFromA()
    {
        server(kA);
        client->AddLeaseServer(candidate(kA));
        run();
        // The checks here and below use up the request and the change they look at, so a test that
        // starts from this helper sees later events alone.
        ASSERT_EQ(recorder->asked(), std::vector<std::string>{kA});
        answer(lastRequest());
        run();
        ASSERT_TRUE(client->HasValidLease());
        ASSERT_EQ(recorder->takeChanges(), std::vector<bool>{true});
    }
    std::string leaseServerPeer()
    {
        P2PPeerId peer;
        return client->GetLeaseServerPeerId(peer) ? peer.ToString() : "none";
    }

    double _oldScale = 1;
    std::shared_ptr<ManualLeaseClock> clock = std::make_shared<ManualLeaseClock>();
    std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(0, 1);
    // Members are initialised in the order of their declaration, so the client has to stay below
    // the clock and the pool it is built from.
    std::shared_ptr<P2PLeaseClient> client = P2PLeaseClient::Create(pool, P2PGenericId(kClient), clock);
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::map<std::string, std::shared_ptr<P2PLeaseServer>> servers;
    TLogCapture log{kLogger};
};
}

TEST_F(LeaseClientTest, AFirstLeaseIsRenewedAtTheFirstRunWithinTheMarginOfItsEnd)
{
    holdLeaseFromA();
    P2PLeaseRequest asked;
    ASSERT_TRUE(asked.ReadFrom(*overTheWire(*recorder->request(0), kClient)));
    EXPECT_EQ(asked._requestorId.get(), kClient);
    EXPECT_EQ(asked._duration.get(), leaseSeconds(TTimings::P2PLeaseRequestedDuration));
    EXPECT_EQ(client->GetStatus(),
              "valid lease to " + kA + " expiry " +
                  TTimestamp((clock->CorrectedSeconds() + leaseSeconds(TTimings::P2PLeaseFirstGrantCap)) *
                             APR_USEC_PER_SEC)
                      .toString(TTimestamp::RFC822) +
                  "\n");

    const apr_time_t granted = clock->LocalNow();
    const apr_time_t renewFrom = TTimings::get(TTimings::P2PLeaseFirstGrantCap) -
                                 TTimings::get(TTimings::P2PLeaseRenewMargin);  // 120 s into the lease
    // The bound of 100 keeps a client that never renews from looping forever. Calling asked() in
    // the condition consumes the renewal request, so it is fetched through lastRequest()
    // afterwards.
    for (int i = 0; i < 100 && recorder->asked().empty(); ++i) {
        ASSERT_TRUE(client->HasValidLease());
        nextRun();
    }
    const apr_time_t into = clock->LocalNow() - granted;
    // A run exactly at the start of the margin does not renew yet. As runs come one period apart,
    // the renewal falls later than renewFrom but no more than one period later.
    EXPECT_GT(into, renewFrom);
    EXPECT_LE(into, renewFrom + TTimings::get(TTimings::P2PLeaseClientPeriod)) << "the first run after that";
    EXPECT_EQ(lastRequest()->Destination().GetPeerId().ToString(), kA);
    // Sending the renewal already makes the lease count as not valid, and it stays so until the
    // answer has been taken in.
    EXPECT_FALSE(client->HasValidLease()) << "renewing";
    EXPECT_EQ(client->GetStatus(), "no valid leases\n");

    answer(lastRequest());
    run();
    EXPECT_EQ(recorder->takeChanges(), (std::vector<bool>{false, true})) << "dropped, then renewed";
    EXPECT_EQ(leaseServerPeer(), kA);
}

TEST_F(LeaseClientTest, AnInvalidatedLeaseIsDroppedAtTheNextRunWithoutAskingItsServerAgain)
{
    holdLeaseFromA();
    client->InvalidateLease();
    EXPECT_FALSE(client->HasValidLease());
    EXPECT_TRUE(log.contains("Asked to invalidate current lease", "DEBUG"));
    run();
    // HasValidLease turned false at once, but the observers hear of it through the run. That run
    // has nobody to ask, so it calls FindLeaseServers instead.
    EXPECT_EQ(recorder->takeChanges(), std::vector<bool>{false});
    EXPECT_TRUE(recorder->asked().empty());
    EXPECT_EQ(recorder->findCount(), 1);
}

TEST_F(LeaseClientTest, CandidatesAreAskedLastOfferedFirstEachOnceUntilTheBackOffEnds)
{
    // Offered as A, B, C and asked as C, B, A, one server in each run.
    for (const std::string& peer : {kA, kB, kC})
        client->AddLeaseServer(candidate(peer));
    run();
    nextRun();
    nextRun();
    EXPECT_EQ(recorder->asked(), (std::vector<std::string>{kC, kB, kA}));
    EXPECT_EQ(recorder->findCount(), 0);
    nextRun();
    EXPECT_EQ(recorder->findCount(), 1) << "nobody left to ask";

    // The back-off begins with the request, not with a refusal: B never answered and is held back
    // all the same.
    client->AddLeaseServer(candidate(kB));
    nextRun();
    EXPECT_TRUE(recorder->asked().empty()) << "B was asked and is in back-off";
    EXPECT_EQ(recorder->findCount(), 2);
}

TEST_F(LeaseClientTest, ARefusingServerIsNotAskedAgainForTheBackOff)
{
    server(kA, 0);
    client->AddLeaseServer(candidate(kA));
    run();
    ASSERT_EQ(recorder->asked(), std::vector<std::string>{kA});
    answer(lastRequest());
    run();
    EXPECT_TRUE(log.contains("Received lease deny request", "INFO"));
    EXPECT_FALSE(client->HasValidLease());
    // No lease was held before the refusal, so nothing has changed and the observers are not
    // called.
    EXPECT_TRUE(recorder->takeChanges().empty());

    // run() does not move the clock, so this is still the moment at which A was asked.
    const apr_time_t askedAt = clock->LocalNow();
    const apr_time_t backOff = TTimings::get(TTimings::P2PLeaseBackOff);
    clock->local = askedAt + backOff - 1;
    // A is offered afresh before both runs, so the outcome depends on the back-off alone and not
    // on whether an earlier offer was kept.
    client->AddLeaseServer(candidate(kA));
    run();
    EXPECT_TRUE(recorder->asked().empty()) << "still in back-off";
    clock->local = askedAt + backOff + 1;
    client->AddLeaseServer(candidate(kA));
    run();
    EXPECT_EQ(recorder->asked(), std::vector<std::string>{kA});
}

TEST_F(LeaseClientTest, ARefusalFromAServerNotAskedNeitherBacksOffAServerNorMakesItAsked)
{
    server(kA);
    const int64_t now = clock->CorrectedSeconds();
    // The first refusal names A but comes from S, the second is S speaking for itself. If a
    // refusal alone made its sender count as asked, the grant that follows would be accepted.
    client->OnIncomingMessage(leaseResponse(kA, P2PLeaseResponse::Refused, 0, kS));
    client->OnIncomingMessage(leaseResponse(kS, P2PLeaseResponse::Refused, 0, kS));
    client->OnIncomingMessage(leaseResponse(kS, P2PLeaseResponse::Granted, now + 100, kS));
    run();
    EXPECT_FALSE(client->HasValidLease()) << "S was never asked";
    EXPECT_TRUE(log.contains("Ignoring lease refusal from PID: " + kS + ", a server not asked", "DEBUG"));
    client->AddLeaseServer(candidate(kA));
    run();
    EXPECT_EQ(recorder->asked(), std::vector<std::string>{kA}) << "A is not in back-off";
}

TEST_F(LeaseClientTest, AGrantFromAnotherAskedServerWhileALeaseIsHeldIsIgnoredAndThatServerGoesLast)
{
    server(kA);
    server(kB);
    // The last offer is asked first, so A gets its request one period before B. It is kept in toA
    // to be answered once B's lease is held.
    client->AddLeaseServer(candidate(kB));
    client->AddLeaseServer(candidate(kA));
    run();
    const std::shared_ptr<P2PMessage> toA = lastRequest();
    nextRun();
    ASSERT_EQ(recorder->asked(), (std::vector<std::string>{kA, kB}));
    answer(lastRequest());
    run();
    ASSERT_EQ(leaseServerPeer(), kB);
    // Drops the change that B's lease caused, so the check below sees just what A's late answer
    // brings.
    recorder->takeChanges();

    client->AddLeaseServer(candidate(kC));
    answer(toA);  // A answers late
    run();
    EXPECT_EQ(leaseServerPeer(), kB);
    EXPECT_TRUE(log.contains("Received new lease but already have a lease, ignoring", "DEBUG"));
    EXPECT_EQ(recorder->takeChanges(), std::vector<bool>{true}) << "the observers are told all the same";

    // Once B's lease has ended and A's back-off is over, C is asked before A.
    clock->Advance(TTimings::get(TTimings::P2PLeaseBackOff));
    // Each of these two runs asks one server, and C, which was never asked before, goes ahead of
    // A.
    run();
    nextRun();
    EXPECT_EQ(recorder->asked(), (std::vector<std::string>{kC, kA}));
}

TEST_F(LeaseClientTest, GrantsAreBelievedOnlyFromAnAskedServerInItsOwnNameAndNoLongerThanAsked)
{
    server(kA);
    client->AddLeaseServer(candidate(kA));
    run();
    ASSERT_EQ(recorder->asked(), std::vector<std::string>{kA});
    const int64_t now = clock->CorrectedSeconds();
    // The responder is the id written inside the record, the source is the peer the message comes
    // from. A grant counts when both are the server that was asked, and each forged case breaks
    // this in a different way.
    struct Case { const char* what; std::string responder, source; };
    const Case forged[] = {{"a stranger in its own name", kS, kS},
                           {"a stranger in the name of the server asked", kA, kS},
                           {"the server asked in another's name", kS, kA}};
    for (const Case& c : forged) {
        client->OnIncomingMessage(leaseResponse(c.responder, P2PLeaseResponse::Granted, now + 100, c.source));
        run();
        EXPECT_FALSE(client->HasValidLease()) << c.what;
        EXPECT_TRUE(recorder->takeChanges().empty()) << c.what;
    }
    EXPECT_TRUE(log.contains("Ignoring lease from PID: " + kS + ", a server not asked", "DEBUG"));

    // The sender is right this time, so what has to stop these two is the expiry one second in the
    // past and the type 7, whose other fields would do for a grant.
    client->OnIncomingMessage(leaseResponse(kA, P2PLeaseResponse::Granted, now - 1, kA));
    client->OnIncomingMessage(leaseResponse(kA, 7, now + 100, kA));
    run();
    EXPECT_FALSE(client->HasValidLease()) << "a lease already over, and an unknown type";

    // The term asked for is 1800 s at full scale and 180 s here, so an expiry 5000 s ahead is far
    // beyond it.
    client->OnIncomingMessage(leaseResponse(kA, P2PLeaseResponse::Granted, now + 5000, kA));
    run();
    ASSERT_EQ(leaseServerPeer(), kA);
    EXPECT_EQ(client->GetStatus(),
              "valid lease to " + kA + " expiry " +
                  TTimestamp(clock->CorrectedNow() + TTimings::get(TTimings::P2PLeaseRequestedDuration))
                      .toString(TTimestamp::RFC822) +
                  "\n")
        << "cut back to the term asked for";
}

TEST_F(LeaseClientTest, OnlyTheCurrentServerCancelsThenItIsAskedOnceMoreAndDropped)
{
    holdLeaseFromA();
    client->OnIncomingMessage(leaseResponse(kS, P2PLeaseResponse::Cancelled, 0, kS));
    // This one bears the name of the current server but not its sender id, so the name alone must
    // not be enough.
    client->OnIncomingMessage(leaseResponse(kA, P2PLeaseResponse::Cancelled, 0, kS));
    run();
    EXPECT_EQ(leaseServerPeer(), kA) << "a stranger cannot cancel";
    EXPECT_TRUE(recorder->asked().empty());
    EXPECT_TRUE(log.contains("Ignoring lease cancellation from PID: " + kS + ", not the current lease server", "DEBUG"));

    client->OnIncomingMessage(leaseResponse(kA, P2PLeaseResponse::Cancelled, 0, kA));
    run();
    EXPECT_TRUE(log.contains("Marking current lease as not valid", "DEBUG"));
    EXPECT_FALSE(client->HasValidLease());
    EXPECT_EQ(recorder->asked(), std::vector<std::string>{kA}) << "asked once more";
    // While the question to A is open the observers hear nothing, although the lease no longer
    // counts as valid. They are told false in the next run, when no answer has come.
    EXPECT_TRUE(recorder->takeChanges().empty());

    nextRun();  // no answer
    EXPECT_EQ(recorder->takeChanges(), std::vector<bool>{false});
    EXPECT_TRUE(recorder->asked().empty());
    // The run that gives up the lease also looks for servers, since A is not asked a third time
    // and no other was offered.
    EXPECT_EQ(recorder->findCount(), 1);
    client->AddLeaseServer(candidate(kA));
    nextRun();
    EXPECT_TRUE(recorder->asked().empty()) << "A is in back-off";
}

// On a running pool and the real clocks, at a hundredth of the time.
class LeaseClientOnPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        TTimings::setScale(0.01);
        // Start is left to the tests here, because one of them starts and stops the client many
        // times over.
        client->Add(recorder);
    }
    void TearDown() override
    {
        client->Stop();
        pool->Stop();
        TTimings::setScale(_oldScale);
    }

    double _oldScale = 1;
    std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(0, 2);
    std::shared_ptr<P2PLeaseClient> client = P2PLeaseClient::Create(pool, P2PGenericId(kClient));
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(LeaseClientOnPoolTest, AClientAsksAnOfferedServerAndHoldsItsLease)
{
    client->Start();
    EXPECT_TRUE(waitUntil([&] { return recorder->findCount() > 0; })) << "the first run comes at once";
    client->AddLeaseServer(candidate(kA));
    // This has to be an ASSERT: the request is dereferenced below and is null until a run has
    // asked.
    ASSERT_TRUE(waitUntil([&] { return recorder->request(0) != nullptr; }));
    // Neither this server nor the client is given a clock, so both go by the real one and agree on
    // the expiry.
    auto leases = P2PLeaseServer::Create(P2PGenericId(kA), 3, leaseSeconds(TTimings::P2PLeaseRequestedDuration));
    std::shared_ptr<P2PMessage> response;
    int32_t type = -1;
    ASSERT_TRUE(leases->HandleRequest(overTheWire(*recorder->request(0), kClient), response, type));
    client->OnIncomingMessage(overTheWire(*response, kA));
    EXPECT_TRUE(waitUntil([&] { return client->HasValidLease(); }));
}

// Stop comes from the relay client while runs go on on the pool; the
// sanitizer build shows any state they share unguarded.
TEST_F(LeaseClientOnPoolTest, StoppingWhileRunsAreUnderWayLeavesNoLeaseAndNoRun)
{
    // Every round starts the client again after a Stop, feeds it a candidate and a message, and
    // stops it without waiting. Stop can therefore meet a run that is still queued, under way or
    // already over.
    for (int i = 0; i < 50; ++i) {
        client->Start();
        // The letters run from a to t and then repeat, so later rounds offer ids the client has
        // seen before.
        client->AddLeaseServer(candidate(std::string(32, static_cast<char>('a' + i % 20))));
        client->OnIncomingMessage(leaseResponse(kA, P2PLeaseResponse::Cancelled, 0, kA));
        client->Stop();
        EXPECT_FALSE(client->HasValidLease());
    }
    // A run that any of the rounds had left behind in the queue would be counted here.
    EXPECT_EQ(pool->queueLength(), 0u) << "every queued run withdrawn";
}
