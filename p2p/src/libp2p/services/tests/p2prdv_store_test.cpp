// The rendezvous service's advertisements: its cache in front of the store,
// additions, deletions, the sender check and the central service's answers.
#include "base/ttimestamp.h"
#include "core/p2pemptyhttpresponsexml.h"
#include "core/p2pmyinfo.h"
#include "p2prdvfixture.h"
#include "services/p2ppeeraddistributionxml.h"
#include "services/p2ppeeradxml.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// Each id repeats one character, so the first character is enough to name a peer in a failure
// text.
const std::string kP1(32, '1');
const std::string kP2(32, '2');
const std::string kP3(32, '3');
const std::string kRelay(32, 'r');
}

TEST_F(P2PRdvTest, APeerIsReadFromTheStoreOnceAndThenFromTheCacheWhileAUserIsAlwaysReadFromTheStore)
{
    rdv->Start();
    ASSERT_TRUE(store->AddPeerAd(ad(kP1, {"u1"})));
    ASSERT_TRUE(store->AddPeerAd(ad(kP2, {"u1"})));
    // Starts with an unrelated ad to show that a search appends to the caller's list instead of
    // replacing its content.
    std::list<std::shared_ptr<P2PPeerAd>> peerAds{ad(kP3, {})};
    ASSERT_TRUE(rdv->FindPeerAd(P2PPeerId(kP1), false, peerAds));
    ASSERT_EQ(peerAds.size(), 2u) << "appended to what the list held";
    EXPECT_EQ(peerAds.back()->GetPeerId(), P2PPeerId(kP1));

    // The deletion goes through the test's own store object, so the service doesn't learn of it.
    // An ad that is still found afterwards can only come from the service's cache.
    ASSERT_TRUE(store->DeletePeerAd(P2PPeerId(kP1)));
    EXPECT_NE(found(kP1), 0) << "answered from the cache";

    peerAds.clear();
    ASSERT_TRUE(rdv->FindPeerAd(P2PUserId("u1"), false, peerAds));
    ASSERT_EQ(peerAds.size(), 1u) << "the store, not the cache, answers for a user";
    EXPECT_EQ(peerAds.front()->GetPeerId(), P2PPeerId(kP2));
    // This peer was never asked for by its id. If it is still found once its row is gone, the
    // search by user must have cached it.
    ASSERT_TRUE(store->DeletePeerAd(P2PPeerId(kP2)));
    EXPECT_NE(found(kP2), 0) << "every peer of the user went into the cache";
    // No row of u1 is left, so the search fails although the cache still answers for kP2.
    EXPECT_FALSE(rdv->FindPeerAd(P2PUserId("u1"), false, peerAds));
}

TEST_F(P2PRdvTest, AnAddedAdIsStoredAndReplacesOnlyACachedAdThatExpiresEarlier)
{
    rdv->Start();
    // Taken once, so that the expiries in the table can be compared exactly even if a second
    // passes during the test.
    const int64_t base = inSeconds(3600);
    struct Case
    {
        const char* name;
        int64_t cachedExpiry;  // 0: not cached
        int64_t addedExpiry;
        int64_t answered;      // by the cache once the store has lost it; 0: nothing
    };
    // In the first row, adding alone doesn't fill the cache, so nothing is found once the store
    // has lost the ad. In the second, base + 60 replaces the cached base. In the third, base - 60
    // is earlier and the cache keeps base.
    const Case cases[] = {
        {"not cached", 0, base, 0},
        {"later", base, base + 60, base + 60},
        {"earlier", base, base - 60, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cachedExpiry) {
            // Writing through the store and then reading through the service puts the ad into the
            // cache without using AddPeerAd, which is what is being tested.
            ASSERT_TRUE(store->AddPeerAd(ad(kP1, {"u1"}, c.cachedExpiry)));
            ASSERT_EQ(found(kP1), c.cachedExpiry);
        }
        rdv->AddPeerAd(ad(kP1, {"u1"}, c.addedExpiry));
        EXPECT_TRUE(stored(kP1));
        EXPECT_TRUE(rdv->IsUserAtPeer(P2PUserId("u1"), P2PPeerId(kP1)));
        // With the row gone, the expiry found next is the cached one.
        ASSERT_TRUE(store->DeletePeerAd(P2PPeerId(kP1)));
        EXPECT_EQ(found(kP1), c.answered);
        // Clears the cached ad as well, so that the next row starts without one.
        rdv->DeletePeerAd(P2PPeerId(kP1));
    }
}

TEST_F(P2PRdvTest, AnAddedAdReachesTheUserManagerOnlyWhenItKnowsOneOfItsUsersOrOneIsLocal)
{
    rdv->Start();
    accessPoint->GetMyInfo()->SetPrimaryUserId(P2PUserId("me"));
    // The order of the three additions matters. "stranger" is ignored here, as it is neither known
    // nor local. "friend" gets in beside the local "me", and then brings "stranger" in with the
    // third ad because it is known by that time.
    rdv->AddPeerAd(ad(kP1, {"stranger"}));
    EXPECT_FALSE(users->HaveUser(P2PUserId("stranger")));
    rdv->AddPeerAd(ad(kP2, {"me", "friend"}));
    EXPECT_TRUE(users->HaveUser(P2PUserId("friend")));
    rdv->AddPeerAd(ad(kP3, {"friend", "stranger"}));
    EXPECT_TRUE(users->HaveUser(P2PUserId("stranger")));
}

TEST_F(P2PRdvTest, TheSenderCheckBelievesAUserOnlyAtAPeerWhereTheStoreHoldsItsUnexpiredLocation)
{
    rdv->Start();
    rdv->AddPeerAd(ad(kP1, {"u1", "u2"}));
    // This ad expired ten seconds ago. It makes the pair u3 and kP2 fail on the expiry alone,
    // while u1 at kP2 fails because that user was never located there.
    rdv->AddPeerAd(ad(kP2, {"u3"}, inSeconds(-10)));
    struct Case
    {
        std::string user;
        std::string peer;
        bool believed;
    };
    const Case cases[] = {{"u1", kP1, true}, {"u2", kP1, true}, {"u1", kP2, false}, {"u4", kP1, false},
                          {"u3", kP2, false}, {"", kP1, false},  {"u1", "", false}};
    for (const Case& c : cases)
        EXPECT_EQ(rdv->IsUserAtPeer(P2PUserId(c.user), P2PPeerId(c.peer)), c.believed) << c.user << "@" << c.peer;
    // The check has already answered true for this pair, so a kept answer must not outlive the
    // deletion.
    ASSERT_TRUE(rdv->DeletePeerAd(P2PPeerId(kP1)));
    EXPECT_FALSE(rdv->IsUserAtPeer(P2PUserId("u1"), P2PPeerId(kP1)));
}

// The check keeps what it read of a user's ads: after every write, through
// the service or another store on the same tables, and as time passes, it
// answers what a fresh read of the store says.
TEST_F(P2PRdvTest, TheSenderCheckAnswersWhatAFreshReadSaysAfterEveryWriteAndAsTimePasses)
{
    rdv->Start();
    // The reference answer, taken from the store on each call. The user must have an ad of exactly
    // this peer that is valid at this moment; no ads at all means false.
    const auto fresh = [&](const std::string& user, const std::string& peer) {
        std::list<std::shared_ptr<P2PPeerAd>> located;
        if (!store->FindPeerAdsOfUser(P2PUserId(user), located))
            return false;
        for (const std::shared_ptr<P2PPeerAd>& peerAd : located)
            if (peerAd->GetPeerId() == P2PPeerId(peer) && peerAd->IsValid())
                return true;
        return false;
    };
    auto relayed = ad(kP3, {"u2"});
    relayed->SetRelaySettings(std::make_shared<P2PPeerAd::P2PRelaySettings>(P2PPeerId(kRelay)));
    struct Step
    {
        const char* name;
        std::function<void()> write;
    };
    // The steps build on each other and can't be reordered. For example, the relay's client must
    // be stored before it is deleted, and the ad with five seconds left must exist before the
    // clock moves past its expiry.
    const Step steps[] = {
        {"nothing stored", [] {}},
        {"an ad through the service", [&] { rdv->AddPeerAd(ad(kP1, {"u1"}, inSeconds(5))); }},
        {"a second peer of the user through another store", [&] { store->AddPeerAd(ad(kP2, {"u1", "u2"})); }},
        {"the first deleted through another store", [&] { store->DeletePeerAd(P2PPeerId(kP1)); }},
        {"a newer ad of the second with other users", [&] { store->AddPeerAd(ad(kP2, {"u2"}, inSeconds(7200))); }},
        {"a relayed ad", [&] { rdv->AddPeerAd(relayed); }},
        {"the relay's clients deleted", [&] { store->DeleteRelayClientAds(P2PPeerId(kRelay)); }},
        {"the first again, soon to expire", [&] { rdv->AddPeerAd(ad(kP1, {"u1", "u2"}, inSeconds(5))); }},
        {"the clock past its expiry", [&] { TTimestamp::setClockOffset(10 * 1000 * 1000); }},
        {"the expired deleted", [&] { store->DeleteExpired(); }},
    };
    for (const Step& step : steps) {
        step.write();
        // Each pair is asked twice so that the second answer can come from what the first one
        // kept. These questions also leave kept answers behind for the next write to make stale.
        // No step stores u3, so it covers the user without ads.
        for (const char* user : {"u1", "u2", "u3"})
            for (const std::string& peer : {kP1, kP2, kP3})
                for (int ask = 0; ask < 2; ++ask)
                    EXPECT_EQ(rdv->IsUserAtPeer(P2PUserId(user), P2PPeerId(peer)), fresh(user, peer))
                        << step.name << ": " << user << "@" << peer.substr(0, 1);
    }
    // The offset is static state and would leak into later tests. The loop uses only EXPECT, so a
    // mismatch above doesn't skip this line.
    TTimestamp::setClockOffset(0);
}

TEST_F(P2PRdvTest, ThePeersOfAUserAreTheLeadersStoredForIt)
{
    rdv->Start();
    auto leader = ad(kP1, {"u1"});
    // The ad has u1 as a user and "led" as a user its peer leads. Only the second relation is
    // searched: "led" yields kP1, appended after the kP3 already in the list, while u1 yields
    // nothing.
    leader->AddLeaderOf(P2PUserId("led"));
    rdv->AddPeerAd(leader);
    std::list<P2PPeerId> peerIds{P2PPeerId(kP3)};
    ASSERT_TRUE(rdv->FindPeerIdsOfUser(P2PUserId("led"), peerIds));
    EXPECT_EQ(peerIds, (std::list<P2PPeerId>{P2PPeerId(kP3), P2PPeerId(kP1)}));
    EXPECT_FALSE(rdv->FindPeerIdsOfUser(P2PUserId("u1"), peerIds));
}

TEST_F(P2PRdvTest, RemovingRelayClientsEmptiesTheCacheOnlyWhenTheStoreHadAny)
{
    rdv->Start();
    auto client = ad(kP1, {"u1"});
    client->SetRelaySettings(P2PPeerId(kRelay));
    rdv->AddPeerAd(client);
    rdv->AddPeerAd(ad(kP2, {"u2"}));
    // Reading kP2 caches it, and deleting its row next leaves it in the cache only. It then serves
    // as a marker: it is found for as long as the cache hasn't been emptied.
    ASSERT_NE(found(kP2), 0);
    ASSERT_TRUE(store->DeletePeerAd(P2PPeerId(kP2)));

    EXPECT_FALSE(rdv->RemoveRelayClientAds(P2PPeerId(kP3)));
    EXPECT_NE(found(kP2), 0) << "the cache stays";
    // kP1 is a client of this relay, so a row is deleted and the cache is emptied. kP2 disappears
    // with it, although it has nothing to do with the relay.
    EXPECT_TRUE(rdv->RemoveRelayClientAds(P2PPeerId(kRelay)));
    EXPECT_FALSE(stored(kP1));
    EXPECT_EQ(found(kP2), 0) << "the whole cache went";
}

TEST_F(P2PRdvTest, AStoppedServiceWarnsAndFindsNothingButStillDeletes)
{
    rdv->Start();
    // Added while the service still runs, because a stopped one stores nothing and there would be
    // no ad to delete below.
    rdv->AddPeerAd(ad(kP1, {"u1"}));
    rdv->Stop();
    TLogCapture log("Zorbel.P2P.ServiceLayer.P2PRdv");
    std::list<std::shared_ptr<P2PPeerAd>> peerAds;
    EXPECT_FALSE(rdv->FindPeerAd(P2PPeerId(kP1), true, peerAds));
    EXPECT_TRUE(log.contains("FindPeerAd called on inactive rdv", "WARN"));
    EXPECT_FALSE(rdv->FindRelayServerAds(peerAds));
    EXPECT_TRUE(log.contains("FindRelayServerAds called on inactive rdv", "WARN"));
    rdv->AddPeerAd(ad(kP2, {"u2"}));
    EXPECT_TRUE(log.contains("AddPeerAd called on inactive rdv", "WARN"));
    EXPECT_FALSE(stored(kP2));

    EXPECT_TRUE(rdv->DeletePeerAd(P2PPeerId(kP1)));
    EXPECT_TRUE(log.contains("Deleted peer ad for PID: " + kP1 + " from database", "INFO"));
    EXPECT_FALSE(stored(kP1));
    // The row is already gone, so the result tells whether an ad was deleted, not whether the call
    // was allowed.
    EXPECT_FALSE(rdv->DeletePeerAd(P2PPeerId(kP1)));
    EXPECT_TRUE(log.contains("Unable to delete peer ad for PID: " + kP1 + " from database", "INFO"));
    EXPECT_EQ(bridge->requests().size(), 0u) << "nothing asked of the central service";
}

TEST_F(P2PRdvTest, TheServicesAdsAnswerAddsItsValidAdsAndOtherAnswersAreOnlyLogged)
{
    rdv->Start();
    TLogCapture log("Zorbel.P2P.ServiceLayer.P2PRdv");
    rdv->OnServerReply(404, nullptr);
    EXPECT_TRUE(log.contains("Web server replied with error 404 ", "WARN"));
    // A successful status isn't enough: a body of another type is logged and dropped.
    rdv->OnServerReply(200, std::make_shared<P2PEmptyHttpResponseXML>("P2P_EMPTY_HTTP_RESPONSE"));
    EXPECT_TRUE(log.contains("Received invalid of empty reply from the server", "DEBUG"));

    auto answer = std::make_shared<P2PPeerAdDistributionXML>();
    answer->AddAd(P2PPeerAdXML(ad(kP1, {"u1"}, inSeconds(-1))));
    // Only the peer id is set, so this entry can't be turned into an ad. It must not keep the
    // valid one after it from being added.
    P2PPeerAdXML withoutAddress("Ad", nullptr);
    withoutAddress._peerId.set(kP2);
    answer->AddAd(withoutAddress);
    answer->AddAd(P2PPeerAdXML(ad(kP3, {"u3"})));
    rdv->OnServerReply(200, answer);
    // The addition may happen on another thread, hence the wait. The valid ad is the last of the
    // answer, so with the ads handled in order, the two before it have been dealt with once it
    // arrives.
    ASSERT_TRUE(waitUntil([&] { return rdv->IsUserAtPeer(P2PUserId("u3"), P2PPeerId(kP3)); }));
    EXPECT_FALSE(stored(kP1)) << "expired";
    EXPECT_FALSE(stored(kP2)) << "refused";
}
