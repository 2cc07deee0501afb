/*
 * Constructs the peer ad store on a database file and compares what SQLite then holds with literal
 * texts. Each text is checked as SQLite keeps it and as the statement the store ran. The other
 * tests construct the store where its objects, or a table of the same name, already exist, and
 * show that construction leaves those alone.
 */
#include "p2pstoragefixture.h"
#include "storage/p2ppeeradsdb.h"

namespace {
class P2PPeerAdsDbCreateTest : public P2PStorageTest
{
};
}

TEST_F(P2PPeerAdsDbCreateTest, TablesIndexesAndViewAreCreatedWithTheirExactTexts)
{
    // The log sees only statements run while it lives, so it has to be made before the store whose
    // constructor sends the CREATE statements.
    StatementLog statements;
    P2PPeerAdsDb store(mgr.get(), kPeerDb);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"P2PPeerAds", "CREATE TABLE P2PPeerAds(PeerAdId INTEGER  PRIMARY KEY  AUTOINCREMENT ,PeerId TEXT  UNIQUE ,"
                       "IP TEXT ,Port INTEGER ,RelayPeerId TEXT ,RelayServer INTEGER ,Expiry INTEGER );"},
        {"PeerIdIndex", "CREATE INDEX PeerIdIndex ON P2PPeerAds(PeerId);"},
        {"P2PUserLocatorTable", "CREATE TABLE P2PUserLocatorTable(UserLocationId INTEGER  PRIMARY KEY  AUTOINCREMENT ,"
                                "UserId TEXT ,PeerAdId INTEGER ,expiry INTEGER , UNIQUE (UserId,PeerAdId));"},
        {"UserIdIndex", "CREATE INDEX UserIdIndex ON P2PUserLocatorTable(UserId);"},
        {"P2UserLeaderLocatorTable",
         "CREATE TABLE P2UserLeaderLocatorTable(UserLeaderLocatorId INTEGER  PRIMARY KEY  AUTOINCREMENT ,"
         "LeaderPeerId TEXT ,LeadeeUserId TEXT ,Expiry INTEGER , UNIQUE (LeaderPeerId,LeadeeUserId));"},
        {"P2PPeerAdsView",
         "CREATE VIEW P2PPeerAdsView AS  SELECT  P2PUserLocatorTable.UserId AS UserId, P2PUserLocatorTable.expiry AS "
         "ExpiryUser, P2PPeerAds.PeerId AS PeerId, P2PPeerAds.IP AS IP, P2PPeerAds.Port AS Port, "
         "P2PPeerAds.RelayPeerId AS RelayPeerId, P2PPeerAds.RelayServer AS RelayServer, P2PPeerAds.Expiry AS "
         "ExpiryPeer FROM P2PPeerAds,P2PUserLocatorTable WHERE  P2PUserLocatorTable.PeerAdId= P2PPeerAds.PeerAdId;"},
    };
    for (const auto& object : expected) {
        const std::string& text = object.second;
        // SQLite keeps the statement without its ";".
        EXPECT_EQ(createdAs(kPeerDb, object.first), text.substr(0, text.size() - 1)) << object.first;
        // With " rows " in front and the ";" at the end, the whole statement has to match, not
        // just a part of a longer one.
        EXPECT_TRUE(statements.contains(" rows " + text)) << object.first;
    }
}

TEST_F(P2PPeerAdsDbCreateTest, ASecondConstructionSendsNoCreateAlsoAfterARestart)
{
    { P2PPeerAdsDb first(mgr.get(), kPeerDb); }
    {
        StatementLog statements;
        P2PPeerAdsDb second(mgr.get(), kPeerDb);
        EXPECT_FALSE(statements.ranCreate()) << statements.all();
    }
    // The second store above used the same manager as the first. The check is repeated after
    // reopen, with the manager pointer fetched anew.
    reopen();
    StatementLog statements;
    P2PPeerAdsDb afterRestart(mgr.get(), kPeerDb);
    EXPECT_FALSE(statements.ranCreate()) << statements.all();
}

TEST_F(P2PPeerAdsDbCreateTest, AnExistingTableOfOtherMakingStaysAsItIs)
{
    execute(kPeerDb, "CREATE TABLE P2PPeerAds(PeerAdId INTEGER PRIMARY KEY, PeerId TEXT);");
    P2PPeerAdsDb store(mgr.get(), kPeerDb);
    // The missing columns are not added: the table keeps its two.
    EXPECT_EQ(createdAs(kPeerDb, "P2PPeerAds"), "CREATE TABLE P2PPeerAds(PeerAdId INTEGER PRIMARY KEY, PeerId TEXT)");
    // An empty text means that no such object exists. The index is not made for a table found in
    // place, even though its PeerId column is there.
    EXPECT_EQ(createdAs(kPeerDb, "PeerIdIndex"), "");
}
