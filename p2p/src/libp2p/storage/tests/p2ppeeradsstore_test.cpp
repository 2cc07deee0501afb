/*
 * Drives the peer ad store through its public calls and reads the three tables behind it with
 * plain SELECTs. An ad goes in through makeAd and AddPeerAd and is split into one ad row, one
 * location per user and one leader entry per led user. Locations refer to the ad row by its
 * PeerAdId, while leader entries carry the peer id itself. The expiry decides whether a repeated
 * ad is written, and some tests edit rows by hand to bring about states that adding ads alone
 * would not give.
 */
#include "base/ttimestamp.h"
#include "p2pstoragefixture.h"
#include "services/p2ppeerad.h"
#include "storage/p2ppeeradsdb.h"

#include <list>
#include <memory>
#include <set>

namespace {
// Seconds since 1970, which puts it in the year 2033. Tests about expired rows pass small values
// of their own instead.
const int64_t kExpiry = 2000000000;

// relay "": none.
std::shared_ptr<P2PPeerAd> makeAd(const std::string& peerId, const std::set<std::string>& users,
                                  const std::set<std::string>& leads, int64_t expiry = kExpiry,
                                  const std::string& relay = "", const std::string& host = "tcp:\\\\192.0.2.1",
                                  uint32_t port = 4000, bool isRelay = false)
{
    auto ad = std::make_shared<P2PPeerAd>();
    ad->SetPeerId(P2PPeerId(peerId));
    for (const std::string& user : users)
        ad->AddUserId(P2PUserId(user));
    for (const std::string& lead : leads)
        ad->AddLeaderOf(P2PUserId(lead));
    ad->SetExpiry(expiry);
    // Without this call the ad has no relay settings at all, which an insert stores as NULL.
    // Setting an empty peer id would be a different case.
    if (!relay.empty())
        ad->SetRelaySettings(P2PPeerId(relay));
    ad->SetHostname(Hostname(host));
    ad->SetPort(Port(port));
    ad->SetIsRelay(isRelay);
    return ad;
}

// Turns ids into plain strings so that a set of them can be compared with literals.
std::set<std::string> texts(const std::set<P2PUserId>& ids)
{
    std::set<std::string> out;
    for (const P2PUserId& id : ids)
        out.insert(id.ToString());
    return out;
}

class P2PPeerAdsStoreTest : public P2PStorageTest
{
protected:
    void SetUp() override
    {
        // The base class comes first because the store is built on its manager.
        P2PStorageTest::SetUp();
        store = std::make_unique<P2PPeerAdsDb>(mgr.get(), kPeerDb);
    }
    void TearDown() override
    {
        // The store was given a bare pointer to the manager, so it has to go before the base class
        // takes its own state down.
        store.reset();
        P2PStorageTest::TearDown();
    }

    // rows sorts by the first column listed only. Here that is the unique key, but in the two
    // helpers below rows with the same user or leader have no fixed order among themselves, so
    // expectations should avoid such ties.
    std::vector<std::string> adRows() { return rows(kPeerDb, "P2PPeerAds", "PeerAdId,PeerId,IP,Port,RelayPeerId,RelayServer,Expiry"); }
    std::vector<std::string> locations() { return rows(kPeerDb, "P2PUserLocatorTable", "UserId,PeerAdId,expiry"); }
    std::vector<std::string> leaders() { return rows(kPeerDb, "P2UserLeaderLocatorTable", "LeaderPeerId,LeadeeUserId,Expiry"); }

    std::unique_ptr<P2PPeerAdsDb> store;
};
}

TEST_F(P2PPeerAdsStoreTest, AnAdIsSpreadOverItsRowLocationsAndLeaderEntries)
{
    ASSERT_TRUE(store->AddPeerAd(makeAd("p1", {"u2", "u1"}, {"l1"}, kExpiry, "r1", "tcp:\\\\192.0.2.1", 4000, true)));
    // Read as key 1, peer, address, port, relay peer r1, relay flag 1 and expiry.
    EXPECT_EQ(adRows(), std::vector<std::string>{"1|p1|tcp:\\\\192.0.2.1|4000|r1|1|2000000000"});
    EXPECT_EQ(locations(), (std::vector<std::string>{"u1|1|2000000000", "u2|1|2000000000"}));
    EXPECT_EQ(leaders(), std::vector<std::string>{"p1|l1|2000000000"});

    std::shared_ptr<P2PPeerAd> found;
    ASSERT_TRUE(store->FindPeerAd(P2PPeerId("p1"), found, false));
    // A lookup by peer brings back the leader entries but not the users, although two locations
    // are stored for this ad.
    EXPECT_TRUE(found->HasNoUserIds());
    EXPECT_TRUE(found->IsLeaderOf(P2PUserId("l1")));
    EXPECT_EQ(found->GetExpiry(), kExpiry);
    EXPECT_EQ(found->GetHostname(), Hostname("tcp:\\\\192.0.2.1"));
    EXPECT_EQ(found->GetPort().GetNumber(), 4000u);
    EXPECT_TRUE(found->IsRelay());
    ASSERT_TRUE(found->HasRelaySettings());
    EXPECT_EQ(found->GetRelaySettings()->GetPeerId(), P2PPeerId("r1"));
    // With true as the last argument the relay settings are left out of the result, although the
    // row still names r1.
    ASSERT_TRUE(store->FindPeerAd(P2PPeerId("p1"), found, true));
    EXPECT_FALSE(found->HasRelaySettings());
    EXPECT_FALSE(store->FindPeerAd(P2PPeerId("p2"), found, false));
}

TEST_F(P2PPeerAdsStoreTest, TheSameAdTwiceChangesNothingButTheLeaderEntries)
{
    ASSERT_TRUE(store->AddPeerAd(makeAd("p1", {"u1"}, {"l1"})));
    // Spoils the leader entry on purpose. The second ad has the same expiry, so a return from 5 to
    // 2000000000 shows that leader entries are written again while the ad row and the location are
    // skipped.
    execute(kPeerDb, "UPDATE P2UserLeaderLocatorTable SET Expiry=5;");
    TLogCapture adsLog("Zorbel.P2P.StorageLayer.P2PPeerAdsTable");
    TLogCapture locationLog("Zorbel.P2P.StorageLayer.P2PUserLocatorTable");
    // An ad that is not newer still counts as success: true does not mean that a row was written.
    EXPECT_TRUE(store->AddPeerAd(makeAd("p1", {"u1"}, {"l1"})));
    EXPECT_EQ(adRows(), std::vector<std::string>{"1|p1|tcp:\\\\192.0.2.1|4000|NULL|0|2000000000"});
    EXPECT_EQ(locations(), std::vector<std::string>{"u1|1|2000000000"});
    EXPECT_EQ(leaders(), std::vector<std::string>{"p1|l1|2000000000"});
    EXPECT_TRUE(adsLog.contains("Requested PeerAd update canceled as newer ad already exists in the database", "DEBUG"));
    EXPECT_TRUE(locationLog.contains("Do not need to update user location for UID: u1", "DEBUG"));
}

TEST_F(P2PPeerAdsStoreTest, ALaterAdRewritesTheRowUnderItsKeyAndRaisesLocations)
{
    ASSERT_TRUE(store->AddPeerAd(makeAd("p1", {"u1", "u2"}, {"l1"}, kExpiry, "r1")));
    // Ten seconds later than the stored ad, so it is taken. It drops u2, adds u3, leads nobody and
    // names no relay.
    ASSERT_TRUE(store->AddPeerAd(makeAd("p1", {"u1", "u3"}, {}, kExpiry + 10, "", "10.0.0.9", 81, true)));
    // No relay settings in an update: the empty text, read back as none.
    EXPECT_EQ(adRows(), std::vector<std::string>{"1|p1|10.0.0.9|81||1|2000000010"});
    // u1 is raised and u3 added, while u2 keeps its old expiry: a user missing from the newer ad
    // is not removed, its location just runs out. Key 1 in each row shows that the ad row was
    // updated in place, since a new key would cut u2 off.
    EXPECT_EQ(locations(), (std::vector<std::string>{"u1|1|2000000010", "u2|1|2000000000", "u3|1|2000000010"}));
    // A newer ad that leads nobody deletes the peer's leader entries, unlike its handling of
    // missing users.
    EXPECT_TRUE(leaders().empty());
    std::shared_ptr<P2PPeerAd> found;
    ASSERT_TRUE(store->FindPeerAd(P2PPeerId("p1"), found, false));
    EXPECT_FALSE(found->HasRelaySettings());
}

TEST_F(P2PPeerAdsStoreTest, AnOlderAdLeavesRowLocationsAndLeaderEntriesUntouched)
{
    ASSERT_TRUE(store->AddPeerAd(makeAd("p1", {"u1"}, {"l1"}, kExpiry)));
    // Differs from the stored ad in users, leader entry and address too, so a partial write would
    // show in one of the three tables.
    EXPECT_TRUE(store->AddPeerAd(makeAd("p1", {"u1", "u2"}, {"l2"}, kExpiry - 10, "", "10.0.0.9")));
    EXPECT_EQ(adRows(), std::vector<std::string>{"1|p1|tcp:\\\\192.0.2.1|4000|NULL|0|2000000000"});
    EXPECT_EQ(locations(), std::vector<std::string>{"u1|1|2000000000"});
    EXPECT_EQ(leaders(), std::vector<std::string>{"p1|l1|2000000000"});
    // Nor does an older ad without leadership delete the entries.
    EXPECT_TRUE(store->AddPeerAd(makeAd("p1", {"u1"}, {}, kExpiry - 10)));
    EXPECT_EQ(leaders(), std::vector<std::string>{"p1|l1|2000000000"});
}

TEST_F(P2PPeerAdsStoreTest, QuotesInIdsAreStoredAsGivenAndKeptApart)
{
    // A quote ends a string in SQL, so these ids would break a statement that pasted them in raw.
    ASSERT_TRUE(store->AddPeerAd(makeAd("a'b", {"u'1"}, {"l'1"})));
    ASSERT_TRUE(store->AddPeerAd(makeAd("a|b", {"u|1"}, {})));
    std::shared_ptr<P2PPeerAd> found;
    ASSERT_TRUE(store->FindPeerAd(P2PPeerId("a'b"), found, false));
    EXPECT_EQ(found->GetPeerId(), P2PPeerId("a'b"));
    EXPECT_TRUE(found->IsLeaderOf(P2PUserId("l'1")));
    std::list<std::shared_ptr<P2PPeerAd>> ads;
    ASSERT_TRUE(store->FindPeerAdsOfUser(P2PUserId("u'1"), ads));
    ASSERT_EQ(ads.size(), 1u);
    EXPECT_EQ(ads.front()->GetPeerId(), P2PPeerId("a'b"));
    EXPECT_TRUE(store->DeletePeerAd(P2PPeerId("a'b")));
    EXPECT_TRUE(store->FindPeerAd(P2PPeerId("a|b"), found, false));
    // The bar within the id looks like the separator that rows puts between columns. The text
    // reads as user u|1, key 2, expiry 2000000000, and the location of the deleted peer is gone.
    EXPECT_EQ(locations(), std::vector<std::string>{"u|1|2|2000000000"});
}

TEST_F(P2PPeerAdsStoreTest, AUserServedByTwoPeersGivesTwoAdsWithTheLocationsExpiry)
{
    ASSERT_TRUE(store->AddPeerAd(makeAd("p1", {"u1", "u2"}, {"l1"}, kExpiry)));
    ASSERT_TRUE(store->AddPeerAd(makeAd("p2", {"u1"}, {}, kExpiry + 5, "r9")));
    // A location that outlives its ad row is reported but still used.
    execute(kPeerDb, "UPDATE P2PUserLocatorTable SET expiry=2000000100 WHERE PeerAdId=1 AND UserId='u1';");
    TLogCapture log("Zorbel.P2P.StorageLayer.P2PPeerAdsDb");
    std::list<std::shared_ptr<P2PPeerAd>> ads;
    ASSERT_TRUE(store->FindPeerAdsOfUser(P2PUserId("u1"), ads));
    ASSERT_EQ(ads.size(), 2u);
    // The order of the ads in the list is not part of the check, so they are put in order by peer
    // id first.
    std::shared_ptr<P2PPeerAd> first = ads.front(), second = ads.back();
    if (first->GetPeerId() != P2PPeerId("p1"))
        std::swap(first, second);
    // Only the user asked for is named in the ad, although p1 serves u2 as well.
    EXPECT_EQ(texts([&] { std::set<P2PUserId> s; first->GetUserIds(s); return s; }()), std::set<std::string>{"u1"});
    // The expiry comes from the location, 2000000100, and not from the ad row, which still says
    // 2000000000.
    EXPECT_EQ(first->GetExpiry(), 2000000100);
    EXPECT_TRUE(first->IsLeaderOf(P2PUserId("l1")));
    EXPECT_EQ(second->GetExpiry(), kExpiry + 5);
    ASSERT_TRUE(second->HasRelaySettings());
    EXPECT_TRUE(log.contains("Expiry date on peer ad is less than expiry date on user ad UID:u1 PID:p1", "WARN"));

    // A location whose ad row is gone yields nothing.
    execute(kPeerDb, "DELETE FROM P2PPeerAds WHERE PeerId='p2';");
    ads.clear();
    // The location of u1 at p2 is still in its table, so the lookup finds two keys but only one
    // ad. False is kept for a user without any location, as in the last check.
    ASSERT_TRUE(store->FindPeerAdsOfUser(P2PUserId("u1"), ads));
    EXPECT_EQ(ads.size(), 1u);
    EXPECT_FALSE(store->FindPeerAdsOfUser(P2PUserId("nobody"), ads));
}

TEST_F(P2PPeerAdsStoreTest, RelayServersComeWithoutRelayDataAndRelayClientsGoTogether)
{
    // The relay names a relay of its own, to show that the listing leaves that out. Of the other
    // ads, c1 and c2 go through it and c3 goes through another peer.
    ASSERT_TRUE(store->AddPeerAd(makeAd("relay", {"u0"}, {}, kExpiry, "elsewhere", "10.0.0.1", 80, true)));
    ASSERT_TRUE(store->AddPeerAd(makeAd("c1", {"u1"}, {"l1"}, kExpiry, "relay")));
    ASSERT_TRUE(store->AddPeerAd(makeAd("c2", {"u2"}, {}, kExpiry, "relay")));
    ASSERT_TRUE(store->AddPeerAd(makeAd("c3", {"u3"}, {}, kExpiry, "other")));
    std::list<std::shared_ptr<P2PPeerAd>> relays;
    ASSERT_TRUE(store->FindRelayServerAds(relays));
    ASSERT_EQ(relays.size(), 1u);
    EXPECT_EQ(relays.front()->GetPeerId(), P2PPeerId("relay"));
    EXPECT_FALSE(relays.front()->HasRelaySettings());

    EXPECT_FALSE(store->DeleteRelayClientAds(P2PPeerId("nobody")));
    // Takes the clients' locations and the leader entry of c1 along with their rows. The relay's
    // own ad stays, since its relay peer is "elsewhere", and so does c3.
    EXPECT_TRUE(store->DeleteRelayClientAds(P2PPeerId("relay")));
    EXPECT_EQ(rows(kPeerDb, "P2PPeerAds", "PeerId"), (std::vector<std::string>{"c3", "relay"}));
    EXPECT_EQ(rows(kPeerDb, "P2PUserLocatorTable", "UserId"), (std::vector<std::string>{"u0", "u3"}));
    EXPECT_TRUE(leaders().empty());
}

TEST_F(P2PPeerAdsStoreTest, DeletingAnUnknownPeerTouchesNothing)
{
    ASSERT_TRUE(store->AddPeerAd(makeAd("p1", {"u1"}, {"l1"})));
    // A leader entry for a peer that has no ad row. It has to survive the failed delete, which
    // makes two entries at the end: this one and that of p1.
    execute(kPeerDb, "INSERT INTO P2UserLeaderLocatorTable(LeaderPeerId,LeadeeUserId,Expiry) VALUES ('p9','x',1);");
    TLogCapture log("Zorbel.P2P.StorageLayer.P2PPeerAdsTable");
    EXPECT_FALSE(store->DeletePeerAd(P2PPeerId("p9")));
    EXPECT_TRUE(log.contains("Unable to find peer ad for PID p9", "WARN"));
    EXPECT_EQ(locations().size(), 1u);
    EXPECT_EQ(leaders().size(), 2u);
}

TEST_F(P2PPeerAdsStoreTest, ExpiredRowsGoFromAllThreeTablesAtTheSecondBoundary)
{
    ASSERT_TRUE(store->AddPeerAd(makeAd("now", {"u1"}, {"l1"}, 1000)));
    ASSERT_TRUE(store->AddPeerAd(makeAd("early", {"u2"}, {"l2"}, 999)));
    // Rows go when their expiry is below the given time: at 1000, the ad of 999 is removed and the
    // ad of 1000 stays.
    EXPECT_TRUE(store->DeleteExpired(1000));
    EXPECT_EQ(rows(kPeerDb, "P2PPeerAds", "PeerId"), std::vector<std::string>{"now"});
    EXPECT_EQ(rows(kPeerDb, "P2PUserLocatorTable", "UserId"), std::vector<std::string>{"u1"});
    EXPECT_EQ(rows(kPeerDb, "P2UserLeaderLocatorTable", "LeadeeUserId"), std::vector<std::string>{"l1"});

    // On the corrected clock everything of 1970 has run out.
    EXPECT_TRUE(store->DeleteExpired());
    EXPECT_TRUE(adRows().empty());
}

TEST_F(P2PPeerAdsStoreTest, LeadersOfAUserAndAnEmptyLeadeeSetKeepsTheOldEntries)
{
    ASSERT_TRUE(store->AddPeerAd(makeAd("p1", {"u1"}, {"g1", "g2"})));
    ASSERT_TRUE(store->AddPeerAd(makeAd("p2", {"u2"}, {"g1"})));
    std::set<P2PPeerId> found;
    ASSERT_TRUE(store->FindLeaderPeerIds(P2PUserId("g1"), found));
    EXPECT_EQ(found, (std::set<P2PPeerId>{P2PPeerId("p1"), P2PPeerId("p2")}));

    // A second access object on the file the store uses, to reach the leader table without going
    // through an ad.
    P2UserLeaderLocatorTable table(mgr.get(), kPeerDb);
    TLogCapture log("Zorbel.P2P.StorageLayer.P2UserLeaderLocatorTable");
    // At table level an empty set is refused and the old entries stay. Removing a peer's leader
    // entries therefore takes another call than SetLeadees with nothing in it.
    EXPECT_FALSE(table.SetLeadees(P2PPeerId("p1"), {}, kExpiry));
    // An empty leader id is refused as well, even with a user to enter.
    EXPECT_FALSE(table.SetLeadees(P2PPeerId(), {P2PUserId("g3")}, kExpiry));
    EXPECT_TRUE(log.contains("Asked to update entries for leader p1 but failed due to incorrect input, received 0 "
                             "leadee user ids", "WARN"));
    std::set<P2PUserId> leadees;
    ASSERT_TRUE(table.GetLeadees(P2PPeerId("p1"), leadees));
    EXPECT_EQ(texts(leadees), (std::set<std::string>{"g1", "g2"}));
}
