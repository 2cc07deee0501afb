/*
 * Puts requests to a lease server and checks the type and term of its answers, its table as seen
 * through GetStatus and HasValidLease, and the cancellations it builds. ask() makes a request,
 * passes it to HandleRequest and decodes the answer, so the type returned beside the message can
 * be compared with the one written in it. The clock is moved by hand, which takes leases through
 * their term, their grace and the sweep. The last test sends requests from a second thread while
 * cancellations are built.
 */
#include "base/ttimestamp.h"
#include "p2pleasetestsupport.h"
#include "services/p2pleaseserver.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <list>
#include <set>
#include <thread>

namespace {
const char* const kLogger = "Zorbel.P2P.ServiceLayer.P2PLeaseServer";
const std::string kServer(32, 's');
const std::string kA(32, 'a'), kB(32, 'b'), kC(32, 'c'), kD(32, 'd'), kM(32, 'm');

// The edge cases are stated in the real lengths; the clock is the test's.
class LeaseServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        TTimings::setScale(1);
    }
    void TearDown() override { TTimings::setScale(_oldScale); }

    std::shared_ptr<P2PLeaseServer> server(int32_t maxLeases)
    {
        return P2PLeaseServer::Create(P2PGenericId(kServer), maxLeases,
                                      leaseSeconds(TTimings::P2PLeaseRequestedDuration), clock);
    }
    struct Answer
    {
        // Holds what HandleRequest returned. When it is false, type keeps its -1 and message stays
        // null, and the record is never filled.
        bool made = false;
        int32_t type = -1;
        P2PLeaseResponse record;
        std::shared_ptr<P2PMessage> message;
    };
    // The requester asks for itself.
    static Answer ask(P2PLeaseServer& server, const std::string& peer, int32_t duration)
    {
        return ask(server, peer, duration, peer);
    }
    // The requestor is the id written in the request, the source the peer it comes from; the tests
    // make them differ to act as another peer.
    static Answer ask(P2PLeaseServer& server, const std::string& requestor, int32_t duration,
                      const std::string& source)
    {
        Answer answer;
        answer.made = server.HandleRequest(leaseRequest(requestor, duration, source), answer.message, answer.type);
        if (answer.made) {
            // This cannot be an ASSERT, which returns without a value and so does not compile in a
            // function that returns one.
            EXPECT_TRUE(answer.record.ReadFrom(*answer.message));
        }
        return answer;
    }

    double _oldScale = 1;
    std::shared_ptr<ManualLeaseClock> clock = std::make_shared<ManualLeaseClock>();
    TLogCapture log{kLogger};
};
}

TEST_F(LeaseServerTest, GrantsShortFirstLeasesRenewsUpToTheMaximumAndRefusesBeyondTheCount)
{
    std::shared_ptr<P2PLeaseServer> leases = server(3);
    const int64_t first = leaseSeconds(TTimings::P2PLeaseFirstGrantCap);
    const int64_t longest = leaseSeconds(TTimings::P2PLeaseRequestedDuration);
    // The term counts in seconds from the moment of the answer. A term of -1 marks a refusal,
    // whose expiry must be 0.
    struct Step { const char* what; std::string peer; int32_t duration; int32_t type; int64_t term; };
    // The steps build on each other: A, B and C fill the three places, so D is refused, while A's
    // later renewal needs no new place. The first-term limit only shortens, so B's 100 s stay 100
    // s.
    const Step steps[] = {
        {"a first lease is cut to the first term", kA, 1800, P2PLeaseResponse::Granted, first},
        {"its renewal gets what was asked", kA, 1800, P2PLeaseResponse::Renewed, longest},
        {"a short first lease", kB, 100, P2PLeaseResponse::Granted, 100},
        {"a long renewal is cut to the maximum", kB, 5000, P2PLeaseResponse::Renewed, longest},
        {"the third lease", kC, 1800, P2PLeaseResponse::Granted, first},
        {"a fourth requester is refused", kD, 1800, P2PLeaseResponse::Refused, -1},
        {"a holder is still renewed", kA, 600, P2PLeaseResponse::Renewed, 600},
    };
    for (const Step& step : steps) {
        // The clock moves before each request, so a renewal that counted its term from the first
        // grant instead of from now would be seen. The 49 s in all are too short for a lease to
        // end in between.
        clock->Advance(7 * APR_USEC_PER_SEC);
        const Answer answer = ask(*leases, step.peer, step.duration);
        ASSERT_TRUE(answer.made) << step.what;
        EXPECT_EQ(answer.type, step.type) << step.what;
        EXPECT_EQ(answer.record._responseType.get(), step.type) << step.what;
        EXPECT_EQ(answer.record._validUntil.get(), step.term < 0 ? 0 : clock->CorrectedSeconds() + step.term)
            << step.what;
        EXPECT_EQ(answer.record._responderId.get(), kServer) << step.what;
        EXPECT_EQ(answer.message->Destination().GetPeerId().ToString(), step.peer) << step.what;
        EXPECT_TRUE(answer.message->Destination().GetUserId().IsUnknownId()) << step.what;
        EXPECT_TRUE(answer.message->Source().GetPeerId().IsUnknownId()) << "its carrier sets the source";
    }
    EXPECT_TRUE(log.contains("Issued lease to PID: " + kC, "INFO"));
    EXPECT_TRUE(log.contains("Refused lease request to PID: " + kD + " as maximum number of leases 3 already issued",
                             "INFO"));
    EXPECT_TRUE(leases->HasValidLease(P2PGenericId(kA)));
    EXPECT_FALSE(leases->HasValidLease(P2PGenericId(kD)));
}

TEST_F(LeaseServerTest, AnEndedLeaseCountsAndStaysRenewableThroughItsGraceThenTheSweepListsItsHolder)
{
    std::shared_ptr<P2PLeaseServer> leases = server(2);
    ASSERT_EQ(ask(*leases, kA, 181).type, P2PLeaseResponse::Granted);
    ASSERT_EQ(ask(*leases, kB, 100).type, P2PLeaseResponse::Granted);
    // A ended 100 s ago, B 181 s ago.
    clock->Advance(281 * APR_USEC_PER_SEC);
    EXPECT_FALSE(leases->HasValidLease(P2PGenericId(kA))) << "ended, though still in the table";
    // Both terms are over, yet C finds no place: the two entries fill the table until a sweep
    // takes them out.
    EXPECT_EQ(ask(*leases, kC, 1800).type, P2PLeaseResponse::Refused) << "ended leases still count";

    std::list<P2PPeerId> swept;
    leases->RemoveExpiredLeases(swept);
    // B is 181 s past its end and goes, A is 100 s past it and stays, so the grace ends somewhere
    // between the two.
    EXPECT_EQ(swept, std::list<P2PPeerId>{P2PPeerId(kB)});
    const Answer renewal = ask(*leases, kA, 1800);
    EXPECT_EQ(renewal.type, P2PLeaseResponse::Renewed) << "within its grace";
    EXPECT_TRUE(leases->HasValidLease(P2PGenericId(kA)));
    // The sweep freed B's place, and with A renewed this lease fills the table again.
    EXPECT_EQ(ask(*leases, kB, 1800).type, P2PLeaseResponse::Granted) << "swept: a new lease";
}

TEST_F(LeaseServerTest, ARequestOnBehalfOfAnotherPeerIsNotAnswered)
{
    std::shared_ptr<P2PLeaseServer> leases = server(3);
    const Answer held = ask(*leases, kA, 100);
    ASSERT_EQ(held.type, P2PLeaseResponse::Granted);
    clock->Advance(10 * APR_USEC_PER_SEC);
    // The status text holds both the count and A's expiry, so comparing it afterwards shows a new
    // lease as well as a renewed one.
    const std::string status = leases->GetStatus();
    struct Case { std::string requestor, source; };
    // M asks for A, A asks for M, and M names nobody. In the last case both ids are empty: they
    // are equal, but that is not enough for an answer.
    const Case cases[] = {{kA, kM}, {kM, kA}, {"", kM}, {"", ""}};
    for (const Case& c : cases) {
        Answer forged = ask(*leases, c.requestor, 1800, c.source);
        EXPECT_FALSE(forged.made) << c.requestor << " from " << c.source;
        EXPECT_FALSE(forged.message) << c.requestor << " from " << c.source;
        EXPECT_EQ(forged.type, -1);
    }
    EXPECT_EQ(leases->GetStatus(), status) << "the lease of A is neither renewed nor taken over";
    EXPECT_TRUE(log.contains("Refused lease request from PID: " + kM + " made for another peer", "DEBUG"));
}

TEST_F(LeaseServerTest, AMessageWithoutAReadableRequestIsDiscardedSilently)
{
    std::shared_ptr<P2PLeaseServer> leases = server(3);
    auto undecodable = std::make_shared<P2PMessageElement>();
    // The size 8 is the length of the text without its terminating zero.
    undecodable->Set("LeaseRequest", "<not xml", 8);
    P2PMessage withBadElement(false);
    withBadElement.AddElement(undecodable);
    P2PMessage empty(false);
    // One message has no elements, one has a LeaseRequest element whose content is not XML, and
    // one is a lease response where a request is expected.
    const std::shared_ptr<P2PMessage> messages[] = {overTheWire(empty, kA), overTheWire(withBadElement, kA),
                                                    leaseResponse(kA, 0, 0, kA)};
    for (const auto& message : messages) {
        std::shared_ptr<P2PMessage> response;
        int32_t type = -1;
        EXPECT_FALSE(leases->HandleRequest(message, response, type));
        EXPECT_FALSE(response);
    }
    // This differs from a request made for another peer, which is not answered either but leaves a
    // line in the log.
    EXPECT_TRUE(log.texts().empty()) << log.all();
    EXPECT_EQ(leases->GetStatus(), "issued 0 out of 3 leases\n");
}

TEST_F(LeaseServerTest, StatusListsAtMostTenLeasesAndCancellationsGoToEveryHolder)
{
    std::shared_ptr<P2PLeaseServer> leases = server(20);
    ASSERT_EQ(ask(*leases, kB, 100).type, P2PLeaseResponse::Granted);
    ASSERT_EQ(ask(*leases, kA, 200).type, P2PLeaseResponse::Granted);
    // Both leases were granted at the clock's present reading, and it does not move in this test,
    // so now plus the term is the expiry.
    const auto end = [&](int64_t term) {
        return TTimestamp((clock->CorrectedSeconds() + term) * APR_USEC_PER_SEC).toString(TTimestamp::RFC822);
    };
    // A is listed first although B asked first: the leases come in the order of their ids, as do
    // the cancellations below.
    EXPECT_EQ(leases->GetStatus(),
              "issued 2 out of 20 leases\nlease " + kA + " " + end(200) + "\nlease " + kB + " " + end(100) + "\n");

    std::list<std::shared_ptr<P2PMessage>> cancellations;
    leases->CancelAllLeases(cancellations);
    ASSERT_EQ(cancellations.size(), 2u);
    std::list<std::string> holders;
    for (const auto& cancellation : cancellations) {
        holders.push_back(cancellation->Destination().GetPeerId().ToString());
        P2PLeaseResponse record;
        ASSERT_TRUE(record.ReadFrom(*overTheWire(*cancellation, kServer)));
        EXPECT_EQ(record._responseType.get(), P2PLeaseResponse::Cancelled);
        EXPECT_EQ(record._validUntil.get(), 0);
        EXPECT_EQ(record._responderId.get(), kServer);
    }
    EXPECT_EQ(holders, (std::list<std::string>{kA, kB}));
    EXPECT_TRUE(leases->HasValidLease(P2PGenericId(kA))) << "the table is left as it was";

    // The letters c to k add nine holders to A and B. With 11 leases the status keeps its count
    // line but lists none of them, not even the first ten.
    for (char c = 'c'; c < 'l'; ++c)
        ASSERT_EQ(ask(*leases, std::string(32, c), 1800).type, P2PLeaseResponse::Granted);
    EXPECT_EQ(leases->GetStatus(), "issued 11 out of 20 leases\n");
}

// Cancellations are built while the transport's threads may still answer
// requests; the sanitizer build shows any unguarded walk of the table.
TEST_F(LeaseServerTest, CancellationsWhileRequestsAreAnsweredNameEachHolderOnce)
{
    // The 1000 places are more than the 300 requests need, so no request is refused for want of
    // room.
    std::shared_ptr<P2PLeaseServer> leases = server(1000);
    const int kRequests = 300;
    std::thread requests([&] {
        for (int i = 0; i < kRequests; ++i) {
            // Each request comes from a new id and adds a holder; with repeated ids some would be
            // renewals and the final count would fall short.
            const std::string peer = std::to_string(100000 + i);
            std::shared_ptr<P2PMessage> response;
            int32_t type = -1;
            leases->HandleRequest(leaseRequest(peer, 100, peer), response, type);
        }
    });
    size_t last = 0;
    for (int i = 0; i < 100; ++i) {
        std::list<std::shared_ptr<P2PMessage>> cancellations;
        leases->CancelAllLeases(cancellations);
        std::set<std::string> holders;
        for (const auto& cancellation : cancellations)
            holders.insert(cancellation->Destination().GetPeerId().ToString());
        // A holder named twice would make the set smaller than the list.
        EXPECT_EQ(holders.size(), cancellations.size());
        // Nothing is swept or removed during the test, so a later walk can never find fewer
        // holders than an earlier one.
        EXPECT_GE(cancellations.size(), last);
        last = cancellations.size();
    }
    // The final count is exact only once the thread has finished. The checks in the loop above are
    // EXPECTs, which do not return: leaving the test with the thread still joinable would end the
    // whole program.
    requests.join();
    std::list<std::shared_ptr<P2PMessage>> cancellations;
    leases->CancelAllLeases(cancellations);
    EXPECT_EQ(cancellations.size(), static_cast<size_t>(kRequests));
}
