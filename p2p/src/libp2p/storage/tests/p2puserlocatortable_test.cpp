/*
 * Exercises the table that maps a user to the keys of the ads serving it, without any ad rows
 * behind those keys. A pair of user and key has one expiry, which AddOrUpdate may only raise, and
 * rows can be deleted by pair, by key or by user.
 */
#include "p2pstoragefixture.h"
#include "storage/p2puserlocatortable.h"

#include <list>

namespace {
class P2PUserLocatorTableTest : public P2PStorageTest
{
protected:
    std::vector<std::string> locations() { return rows(kPeerDb, "P2PUserLocatorTable", "UserId,PeerAdId,expiry"); }
};
}

TEST_F(P2PUserLocatorTableTest, AnExpiryIsRaisedNeverLowered)
{
    P2PUserLocatorTable table(mgr.get(), kPeerDb);
    ASSERT_TRUE(table.AddOrUpdate(1, P2PUserId("u1"), 100));
    // The lower value is ignored, yet the call still succeeds.
    ASSERT_TRUE(table.AddOrUpdate(1, P2PUserId("u1"), 50));
    EXPECT_EQ(locations(), std::vector<std::string>{"u1|1|100"});
    TLogCapture log("Zorbel.P2P.StorageLayer.P2PUserLocatorTable");
    ASSERT_TRUE(table.AddOrUpdate(1, P2PUserId("u1"), 150));
    EXPECT_EQ(locations(), std::vector<std::string>{"u1|1|150"});
    EXPECT_TRUE(log.contains("Updated user location for UID: u1 old expiry 100 new expiry 150", "INFO"));
    int64_t expiry = 0;
    EXPECT_TRUE(table.GetExpiry(1, P2PUserId("u1"), expiry));
    EXPECT_EQ(expiry, 150);
    // The expiry belongs to the pair: u1 is stored with key 1 only.
    EXPECT_FALSE(table.GetExpiry(2, P2PUserId("u1"), expiry));
}

TEST_F(P2PUserLocatorTableTest, FindsAndDeletesByPairUserAndKey)
{
    P2PUserLocatorTable table(mgr.get(), kPeerDb);
    for (int64_t key : {1, 2})
        for (const char* user : {"u1", "u2"})
            ASSERT_TRUE(table.Insert(key, P2PUserId(user), 100));
    // The 7 put in beforehand shows that found keys are added to the list and that it is not
    // cleared first.
    std::list<int64_t> keys{7};
    ASSERT_TRUE(table.FindPeerAdIds(P2PUserId("u1"), keys));
    keys.sort();
    EXPECT_EQ(keys, (std::list<int64_t>{1, 2, 7}));

    // Of the four pairs this removes one. Deleting key 2 then takes both users' rows for it, and
    // only u2 with key 1 is left.
    EXPECT_TRUE(table.Delete(P2PUserId("u1"), 1));
    EXPECT_EQ(locations(), (std::vector<std::string>{"u1|2|100", "u2|1|100", "u2|2|100"}));
    EXPECT_TRUE(table.DeleteByPeerAdId(2));
    EXPECT_EQ(locations(), std::vector<std::string>{"u2|1|100"});
    EXPECT_TRUE(table.DeleteUser(P2PUserId("u2")));
    EXPECT_TRUE(locations().empty());
    EXPECT_FALSE(table.FindPeerAdIds(P2PUserId("u2"), keys));
}
