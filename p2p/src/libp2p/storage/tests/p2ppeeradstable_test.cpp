/*
 * Tests the ad table below the store, mainly the difference between a lookup that fails and one
 * that finds nothing. A subclass makes the ad lookup fail on demand, so that AddOrUpdate can be
 * seen to stop before it writes. The other tests cover a plain Insert, which replaces the peer's
 * row, and ads that the store refuses.
 */
#include "p2pstoragefixture.h"
#include "services/p2ppeerad.h"
#include "storage/p2ppeeradsdb.h"
#include "storage/p2ppeeradstable.h"

namespace {
// The table whose lookups of an ad fail, as a busy or broken file would make them.
class FailingLookups : public P2PPeerAdsTable
{
public:
    using P2PPeerAdsTable::P2PPeerAdsTable;
    bool failLookups = false;

    int selectWhere(TDatabase::ResultSet& result, const std::string& columns, const std::string& condition) override
    {
        // Only lookups asking for the full ad columns fail; other selects reach the real table.
        // Any result but 0 counts as failure. The rows helper uses a table object of its own and
        // is not affected.
        if (failLookups && columns == kAdColumns)
            return 1;
        return P2PPeerAdsTable::selectWhere(result, columns, condition);
    }
};

class P2PPeerAdsTableTest : public P2PStorageTest
{
};
}

TEST_F(P2PPeerAdsTableTest, AFailedLookupAnswersFalseAndWritesNothing)
{
    auto ad = std::make_shared<P2PPeerAd>();
    ad->SetPeerId(P2PPeerId("p1"));
    ad->SetExpiry(100);
    FailingLookups table(mgr.get(), kPeerDb);
    int64_t peerAdId = 0;
    bool superseded = false;
    ASSERT_TRUE(table.AddOrUpdate(ad, peerAdId, superseded));

    table.failLookups = true;
    // Later than the stored 100, so a working lookup would lead to an update. That nothing is
    // written is then due to the failure alone.
    ad->SetExpiry(200);
    StatementLog statements;
    int64_t again = -1;
    EXPECT_FALSE(table.AddOrUpdate(ad, again, superseded));
    EXPECT_FALSE(statements.contains("INSERT")) << statements.all();
    EXPECT_FALSE(statements.contains("UPDATE")) << statements.all();
    EXPECT_EQ(rows(kPeerDb, "P2PPeerAds", "PeerAdId,PeerId,Expiry"), std::vector<std::string>{"1|p1|100"});

    // A peer not yet stored gets no row either.
    ad->SetPeerId(P2PPeerId("p2"));
    // Were a failed lookup taken for "not found", this call would insert p2.
    EXPECT_FALSE(table.AddOrUpdate(ad, again, superseded));
    EXPECT_EQ(rows(kPeerDb, "P2PPeerAds", "PeerId"), std::vector<std::string>{"p1"});
}

TEST_F(P2PPeerAdsTableTest, AnInsertWithoutRelayLeavesItNullAndReplacesThePeersRow)
{
    auto ad = std::make_shared<P2PPeerAd>();
    ad->SetPeerId(P2PPeerId("p1"));
    P2PPeerAdsTable table(mgr.get(), kPeerDb);
    int64_t peerAdId = 0;
    StatementLog statements;
    ASSERT_TRUE(table.Insert(ad, peerAdId));
    EXPECT_EQ(peerAdId, 1);
    // The column list has no RelayPeerId, which is why SQLite leaves that column NULL.
    EXPECT_TRUE(statements.contains(" INSERT OR REPLACE INTO P2PPeerAds(PeerId,IP,Port,RelayServer,Expiry) VALUES "))
        << statements.all();
    EXPECT_EQ(rows(kPeerDb, "P2PPeerAds", "RelayPeerId"), std::vector<std::string>{"NULL"});
    std::shared_ptr<P2PPeerAd> found;
    ASSERT_TRUE(table.FindByPeerId(P2PPeerId("p1"), found, false));
    EXPECT_FALSE(found->HasRelaySettings());
    // A second insert for the peer takes the place of its row, under a new key.
    ad->SetPort(Port(4501));
    ASSERT_TRUE(table.Insert(ad, peerAdId));
    // REPLACE deletes the row with the same unique PeerId and AUTOINCREMENT does not reuse its
    // key, so 1 becomes 2. Locations stored under key 1 would no longer lead to an ad, so an ad
    // with locations needs AddOrUpdate.
    EXPECT_EQ(peerAdId, 2);
    EXPECT_EQ(rows(kPeerDb, "P2PPeerAds", "PeerAdId,PeerId,Port"), std::vector<std::string>{"2|p1|4501"});
}

TEST_F(P2PPeerAdsTableTest, AnAdWithoutPeerIdIsNotStored)
{
    P2PPeerAdsDb store(mgr.get(), kPeerDb);
    TLogCapture log("Zorbel.P2P.StorageLayer.P2PPeerAdsDb");
    EXPECT_FALSE(store.AddPeerAd(std::make_shared<P2PPeerAd>()));
    EXPECT_FALSE(store.AddPeerAd(nullptr));
    EXPECT_TRUE(log.contains("Provided with invalid peer ad", "WARN"));
    EXPECT_TRUE(rows(kPeerDb, "P2PPeerAds", "PeerId").empty());
}
