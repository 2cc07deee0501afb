// The library's four web-service requests through the HTTP bridge and the
// runtime's web-service client, against the stand-in over TLS.
#include "base/tmemoryprofiler.h"
#include "core/p2paccesspoint.h"
#include "core/p2phttppeershutdownrequest.h"
#include "services/p2phttpqueryadsrequest.h"
#include "services/p2phttpqueryrelayadsrequest.h"
#include "services/p2phttpstoreadsrequest.h"
#include "tlogcapture.h"
#include "tpeerlibrarywebservice.h"
#include "transport/p2phttptransportbridge.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <mutex>
#include <set>

namespace {
using Callback = P2PHttpTransportBridgeCallbackInterface;
const TServiceStandIn::Account kAnn = {"z1", "ann@x.org", "pw-1", "Ann", "Lee"};
const TServiceStandIn::Account kBob = {"z2", "bob@x.org", "pw-2", "Bob", "Ray"};
const auto kBound = std::chrono::seconds(60);

// One answer as the bridge delivered it. The record can be null, for instance when the request was
// not sent.
struct Reply
{
    long status;
    std::shared_ptr<TSerialXML::Leaf> record;
};

// Collects answers in order of arrival. A request refers to its requester through a weak pointer,
// so the test has to keep this object alive until the answer is in. The mutex is there because
// answers may come on another thread than the one that waits.
struct Requester : Callback
{
    void OnServerReply(long status, const std::shared_ptr<TSerialXML::Leaf>& reply) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        replies.push_back({status, reply});
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return replies.size();
    }
    // Waits (bounded) for the n-th reply.
    Reply take(size_t n)
    {
        // The result of the wait is not looked at; the size is checked again under the lock
        // instead. n counts from 1, so take(1) gives replies[0], and a timeout gives status -1
        // with a null record, which fails the caller's status check.
        waitUntil([&] { return count() >= n; }, kBound);
        std::lock_guard<std::mutex> guard(mutex);
        return replies.size() >= n ? replies[n - 1] : Reply{-1, nullptr};
    }

    std::mutex mutex;
    std::vector<Reply> replies;
};

// apr_time_now counts microseconds while the ads carry their expiry in seconds.
int64_t nowSeconds()
{
    return apr_time_now() / APR_USEC_PER_SEC;
}

struct AdSpec
{
    std::string peerId;
    std::vector<std::string> userIds;
    // An absolute time in seconds, not a duration; a value below now makes an ad that has already
    // expired.
    int64_t expiry;
    bool relay = false;
};

// Writes the ads as XML text and parses that into the record. The ids go in unescaped, so they
// must not contain markup characters. An empty userIds gives an ad with an empty UserIds element,
// which one of the tests relies on.
P2PPeerAdDistributionXML adsOf(const std::vector<AdSpec>& specs)
{
    std::string text = "<Ads>";
    for (const AdSpec& spec : specs) {
        text += "<Ad><UserIds>";
        for (const auto& user : spec.userIds)
            text += "<UserId>" + user + "</UserId>";
        text += "</UserIds><LeaderOf/><PeerId>" + spec.peerId +
                "</PeerId><NICs><NIC><Host>tcp:\\\\192.0.2.7</Host><Port>9000</Port></NIC></NICs><IsRelay>" +
                (spec.relay ? "True" : "False") + "</IsRelay><Expiry>" + std::to_string(spec.expiry) +
                "</Expiry><Relays/></Ad>";
    }
    text += "</Ads>";
    TXMLDoc doc;
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()));
    P2PPeerAdDistributionXML ads;
    TSerialXML::fromMessage(ads, doc, "/");
    return ads;
}

// "peer@expiry" of each ad of an "Ads" reply, in a set.
std::set<std::string> adsIn(const Reply& reply)
{
    std::set<std::string> found;
    // A null record or one of another type gives an empty set. An expected empty set therefore
    // says nothing about the type of the answer, and the name needs a check of its own.
    auto* ads = dynamic_cast<P2PPeerAdDistributionXML*>(reply.record.get());
    for (size_t i = 0; ads && i < ads->size(); ++i)
        found.insert(ads->at(i)._peerId.get() + "@" + std::to_string(ads->at(i)._expiry.get()));
    return found;
}

class P2PHttpRequests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.ready());
        // Built here and not in an initializer, so that the service has been found ready before
        // its host function is used.
        bridge = P2PHttpTransportBridge::Create(accessPoint, service.hostFunction());
    }

    // Stores the ads as the given account and waits for the service's answer.
    void store(const TServiceStandIn::Account& account, const std::vector<AdSpec>& specs)
    {
        service.signAs(account);
        // Taken before Send, because the answer may arrive before Send returns. With 2 answers
        // present, the one to this request is the third.
        const size_t before = requester->count();
        P2PPeerAdDistributionXML body = adsOf(specs);
        ASSERT_TRUE(bridge->Send(P2PHttpStoreAdsRequest(&body, requester)));
        const Reply reply = requester->take(before + 1);
        EXPECT_EQ(reply.status, 200);
        ASSERT_TRUE(reply.record);
        EXPECT_STREQ(reply.record->name(), "P2P_EMPTY_HTTP_RESPONSE");
        service.signAs(kAnn);
    }

    Reply query(const std::vector<std::string>& users, const std::vector<std::string>& peers)
    {
        P2PPeerAdRequestXML body;
        for (const auto& user : users)
            body.AddUserQuery(P2PUserId(user));
        for (const auto& peer : peers)
            body.AddPeerQuery(P2PPeerId(peer));
        return sendAndTake(P2PHttpQueryAdsRequest(&body, requester));
    }

    Reply queryRelays()
    {
        P2PRelayAdRequestXML body;
        return sendAndTake(P2PHttpQueryRelayAdsRequest(&body, requester));
    }

    Reply sendAndTake(const P2PHttpRequest& request)
    {
        const size_t before = requester->count();
        // A failed Send is recorded but does not end the helper: the bridge reports it to the
        // requester as kNotSent, so take still finds an answer.
        EXPECT_TRUE(bridge->Send(request));
        return requester->take(before + 1);
    }

    // Waits (bounded) until the stand-in has received n requests of the type.
    bool received(const std::string& type, size_t n)
    {
        // The count runs from the start of the service, so a test has to include the requests made
        // by its own earlier store calls.
        return waitUntil([&] { return service.standIn().receivedOf(type) >= n; }, kBound);
    }

    // Declared first and so destroyed last, after the bridge that was given its host function.
    TPeerLibraryWebService service{{kAnn, kBob}};
    std::shared_ptr<P2PAccessPoint> accessPoint = std::make_shared<P2PAccessPoint>();
    std::shared_ptr<P2PHttpTransportBridge> bridge;
    std::shared_ptr<Requester> requester = std::make_shared<Requester>();
    // Read once per test, so the expiry put into an ad and the one expected back are the same
    // number.
    const int64_t now = nowSeconds();
};
}

TEST(P2PHttpRequestFamily, EachRequestIsAPostOfItsCommandWithItsOwnReplyRecordAndCounter)
{
    P2PPeerAdRequestXML queries;
    P2PPeerAdDistributionXML ads;
    P2PRelayAdRequestXML ports;
    GenericIDXML peerId("unused", nullptr);
    auto requester = std::make_shared<Requester>();
    struct Case
    {
        // A factory and not a finished request, so that construction falls between the two counter
        // readings.
        std::function<std::unique_ptr<P2PHttpRequest>()> make;
        const TSerialXML::Leaf* body;
        const char* counter;
        const char* command;
        const char* replyName;
        bool repliesWithAds;
    };
    const std::vector<Case> cases = {
        {[&] { return std::make_unique<P2PHttpQueryAdsRequest>(&queries, requester); }, &queries,
         "P2PHttpQueryAdsRequest", "P2PQueryAds", "Ads", true},
        {[&] { return std::make_unique<P2PHttpStoreAdsRequest>(&ads, requester); }, &ads, "P2PHttpStoreAdsRequest",
         "P2PStoreAds", "P2P_EMPTY_HTTP_RESPONSE", false},
        {[&] { return std::make_unique<P2PHttpQueryRelayAdsRequest>(&ports, requester); }, &ports,
         "P2PHttpQueryRelayAdsRequest", "P2PQueryRelayAds", "Ads", true},
        {[&] { return std::make_unique<P2PHttpPeerShutdownRequest>(&peerId, requester); }, &peerId,
         "P2PHttpPeerShutdownRequest", "P2PShutdown", "P2P_EMPTY_HTTP_RESPONSE", false},
    };
    for (const Case& c : cases) {
        auto counter = TMemoryProfiler::GetInstance()->getCounter(c.counter);
        // Compared relative to this value, so the check does not depend on the counter starting at
        // zero.
        const int before = counter->current();
        std::unique_ptr<P2PHttpRequest> request = c.make();
        EXPECT_EQ(counter->current(), before + 1) << c.counter;
        // Compares addresses: the request refers to the caller's record and not to a copy of it,
        // so that record must outlive the request.
        EXPECT_EQ(request->GetBody(), c.body) << c.counter;
        EXPECT_EQ(request->GetCallback().lock(), requester) << c.counter;
        EXPECT_EQ(request->GetCommand(), c.command);
        EXPECT_EQ(request->GetMethod(), "POST") << c.counter;
        std::shared_ptr<TSerialXML::Leaf> reply = request->CreateReply();
        ASSERT_TRUE(reply) << c.counter;
        EXPECT_STREQ(reply->name(), c.replyName) << c.counter;
        // The name alone would not show the type. Both queries must create a record that can hold
        // ads, while the store and the shutdown must not.
        EXPECT_EQ(dynamic_cast<P2PPeerAdDistributionXML*>(reply.get()) != nullptr, c.repliesWithAds) << c.counter;
        EXPECT_NE(request->CreateReply(), reply) << "a new record each time";
        // The reply records are still alive at this point or were never counted here; the counter
        // must fall back by the request alone.
        request.reset();
        EXPECT_EQ(counter->current(), before) << c.counter;
    }
}

TEST_F(P2PHttpRequests, AStoredAdIsFoundByItsUserAndByItsPeerAndAnAnswerIsAlwaysAds)
{
    store(kAnn, {{"p1", {"z1"}, now + 3600}});
    const std::string expected = "p1@" + std::to_string(now + 3600);
    struct Case
    {
        std::vector<std::string> users;
        std::vector<std::string> peers;
        std::set<std::string> found;
    };
    // The rows ask by user, by peer, by both, and for ids without an ad. The results are sets, so
    // the third row shows that the ad is found, not how often it appears in the answer. The last
    // row must still bring an Ads record, just an empty one.
    for (const Case& c : std::vector<Case>{{{"z1"}, {}, {expected}},
                                           {{}, {"p1"}, {expected}},
                                           {{"z1"}, {"p1"}, {expected}},
                                           {{"z2"}, {"p9"}, {}}}) {
        const Reply reply = query(c.users, c.peers);
        EXPECT_EQ(reply.status, 200);
        ASSERT_TRUE(reply.record);
        EXPECT_STREQ(reply.record->name(), "Ads");
        EXPECT_EQ(adsIn(reply), c.found);
    }
    // One query for each of the four rows above.
    ASSERT_TRUE(received("P2PQueryAds", 4));
    std::string storeBody;
    // Matches entries whose type list is exactly this one command. The test stores once, so a
    // single body qualifies.
    for (const auto& entry : service.standIn().received())
        if (entry["types"] == nlohmann::json::array({"P2PStoreAds"}))
            storeBody = entry["body"];
    EXPECT_NE(storeBody.find("<TReq Type=\"P2PStoreAds\"><Ads><Ad>"), std::string::npos) << storeBody;
}

TEST_F(P2PHttpRequests, TheServiceStoresNoAdNamingAnotherUsersId)
{
    // Gives z2 an ad of its own, which the takeover below tries to replace. The helper leaves kAnn
    // signed in for the stores that follow.
    store(kBob, {{"p2", {"z2"}, now + 3600}});
    // Sent as z1: a foreign user, the own user together with a foreign one, and no user at all.
    // Each of the three must be refused.
    for (const std::vector<std::string>& userIds :
         std::vector<std::vector<std::string>>{{"z2"}, {"z1", "z2"}, {}}) {
        P2PPeerAdDistributionXML body = adsOf({{"p1", userIds, now + 3600}});
        ASSERT_TRUE(bridge->Send(P2PHttpStoreAdsRequest(&body, requester)));
    }
    // Nor may one user take over another's peer id.
    P2PPeerAdDistributionXML takeover = adsOf({{"p2", {"z1"}, now + 7200}});
    ASSERT_TRUE(bridge->Send(P2PHttpStoreAdsRequest(&takeover, requester)));
    // Five are Bob's accepted store, the three refused ones and the takeover. Waiting for them
    // keeps the query from being sent before they have arrived.
    ASSERT_TRUE(received("P2PStoreAds", 5));

    const Reply reply = query({"z1", "z2"}, {"p1", "p2"});
    // The takeover carried now + 7200, so p2 with now + 3600 shows that Bob's ad was left
    // untouched.
    EXPECT_EQ(adsIn(reply), std::set<std::string>{"p2@" + std::to_string(now + 3600)});
    // The two answers are those to Bob's store and to the query.
    EXPECT_EQ(requester->count(), 2u) << "a refused store is not answered as a success";
}

TEST_F(P2PHttpRequests, TheRelayQueryAnswersOnlyUnexpiredRelayServers)
{
    // Of these three ads one qualifies: plain-1 is no relay and relay-old expired a minute ago.
    store(kAnn, {{"relay-1", {"z1"}, now + 3600, true}, {"plain-1", {"z1"}, now + 3600, false},
                 {"relay-old", {"z1"}, now - 60, true}});
    // The query goes out as kAnn, so relay-2 in the answer shows that relays of other users are
    // included.
    store(kBob, {{"relay-2", {"z2"}, now + 600, true}});
    const Reply reply = queryRelays();
    EXPECT_EQ(reply.status, 200);
    ASSERT_TRUE(reply.record);
    EXPECT_STREQ(reply.record->name(), "Ads");
    EXPECT_EQ(adsIn(reply), (std::set<std::string>{"relay-1@" + std::to_string(now + 3600),
                                                    "relay-2@" + std::to_string(now + 600)}));
}

TEST_F(P2PHttpRequests, ExpiredAdsAreNotAnsweredAndTheLaterExpiryWins)
{
    // p1 comes again with an earlier expiry and must keep 7200. p3 goes from 60 to 900 and must
    // take the later value. p2 expired a second ago and must not be found, although the query
    // names it.
    store(kAnn, {{"p1", {"z1"}, now + 7200}, {"p2", {"z1"}, now - 1}});
    store(kAnn, {{"p1", {"z1"}, now + 3600}, {"p3", {"z1"}, now + 60}});
    store(kAnn, {{"p3", {"z1"}, now + 900}});
    EXPECT_EQ(adsIn(query({"z1"}, {"p2"})), (std::set<std::string>{"p1@" + std::to_string(now + 7200),
                                                                    "p3@" + std::to_string(now + 900)}));
}

TEST_F(P2PHttpRequests, AShutdownRemovesTheAdOfItsPeerOnlyForTheUserThatStoredIt)
{
    store(kAnn, {{"p1", {"z1"}, now + 3600}, {"p2", {"z1"}, now + 3600}});
    store(kBob, {{"p3", {"z2"}, now + 3600}});

    // Both forms: the family's with a body of the caller's, the stop sequence's.
    GenericIDXML body("unused", nullptr);
    // Assigning sets the value of the record, here the id of the peer that shuts down.
    body = "p1";
    const Reply reply = sendAndTake(P2PHttpPeerShutdownRequest(&body, requester));
    EXPECT_EQ(reply.status, 200);
    ASSERT_TRUE(reply.record);
    EXPECT_STREQ(reply.record->name(), "P2P_EMPTY_HTTP_RESPONSE");
    // This constructor takes no requester, so there is no answer to take. The wait for three
    // shutdowns below stands in for it.
    ASSERT_TRUE(bridge->Send(P2PHttpPeerShutdownRequest(P2PPeerId("p2"), P2PUserId("z1"))));
    // p3 was stored by Bob while kAnn is signed in here, so its ad must survive.
    ASSERT_TRUE(bridge->Send(P2PHttpPeerShutdownRequest(P2PPeerId("p3"), P2PUserId("z1"))));
    ASSERT_TRUE(received("P2PShutdown", 3));

    EXPECT_EQ(adsIn(query({"z1", "z2"}, {})), std::set<std::string>{"p3@" + std::to_string(now + 3600)});
}

TEST_F(P2PHttpRequests, TheShutdownsAnswerFindsNoRequesterAndIsOnlyLogged)
{
    // The capture has to exist before the request goes out, since the warning is written when the
    // answer comes in.
    TLogCapture log("Zorbel.P2P.NetworkLayer.P2PHttpTransportBridge");
    ASSERT_TRUE(bridge->Send(P2PHttpPeerShutdownRequest(P2PPeerId("p1"), P2PUserId("z1"))));
    EXPECT_TRUE(waitUntil([&] { return log.contains("Callback weak_ptr became invalid", "WARN"); }, kBound));
}

TEST_F(P2PHttpRequests, ARequestThatCannotBeHandedOnReachesItsRequesterAsNotSent)
{
    P2PPeerAdRequestXML body;
    body.AddUserQuery(P2PUserId("z1"));
    // Without a host function the bridge cannot pass the request on: Send returns false and has
    // already called the requester by then.
    auto withoutHost = P2PHttpTransportBridge::Create(accessPoint, nullptr);
    EXPECT_FALSE(withoutHost->Send(P2PHttpQueryAdsRequest(&body, requester)));
    ASSERT_EQ(requester->count(), 1u) << "heard at once, on the sender's thread";

    service.stopClient();
    // Takes a new host function from the service after its client has stopped, which covers the
    // second way a request can fail to leave.
    bridge = P2PHttpTransportBridge::Create(accessPoint, service.hostFunction());
    EXPECT_FALSE(bridge->Send(P2PHttpQueryAdsRequest(&body, requester)));
    ASSERT_EQ(requester->count(), 2u);
    // Read without the mutex: both answers were delivered inside Send on this thread, and no
    // request is under way.
    for (const Reply& reply : requester->replies) {
        EXPECT_EQ(reply.status, Callback::kNotSent);
        EXPECT_EQ(reply.record, nullptr);
    }
    EXPECT_TRUE(service.standIn().received().empty());
}
