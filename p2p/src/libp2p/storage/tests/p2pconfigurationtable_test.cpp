/*
 * Tests the table that keeps this peer's id in an entry named "Default". GetPeerId has three
 * outcomes, and the tests pin down what each does to the caller's id: Found fills it, Absent
 * resets it to unknown and Failed leaves it alone. Several tests first create the table by hand in
 * a different form, to reach states that the class's own CREATE does not allow.
 */
#include "p2pstoragefixture.h"
#include "storage/p2pconfigurationtable.h"

namespace {
// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class P2PConfigurationTableTest : public P2PStorageTest
{
};
}

TEST_F(P2PConfigurationTableTest, CreatedWithTheExactTextAndADefaultEntryWithoutId)
{
    {
        P2PConfigurationTable table(mgr.get(), "cfg");
        P2PPeerId id;
        EXPECT_EQ(table.GetPeerId(id), P2PConfigurationTable::Lookup::Absent);
    }
    EXPECT_EQ(createdAs("cfg", "P2PConfiguration"),
              "CREATE TABLE P2PConfiguration(ConfigId INTEGER  PRIMARY KEY  AUTOINCREMENT ,ConfigName TEXT  UNIQUE ,"
              "PeerId TEXT )");
    // The entry is there although no id was set, which gives SetPeerId a row to update.
    EXPECT_EQ(rows("cfg", "P2PConfiguration", "ConfigName,PeerId"), std::vector<std::string>{"Default|NULL"});
}

TEST_F(P2PConfigurationTableTest, ThePeerIdSurvivesARestartAndNoCreateRunsTheSecondTime)
{
    const P2PPeerId stored("0123456789abcdef0123456789abcdef");
    {
        P2PConfigurationTable table(mgr.get(), "cfg");
        EXPECT_TRUE(table.SetPeerId(stored));
    }
    // Drops the open database and reopens the manager, so the id below must come from what was
    // stored and not from memory.
    mgr->dropInstance("cfg");
    reopen();
    StatementLog statements;
    P2PConfigurationTable table(mgr.get(), "cfg");
    P2PPeerId id;
    EXPECT_EQ(table.GetPeerId(id), P2PConfigurationTable::Lookup::Found);
    EXPECT_EQ(id, stored);
    EXPECT_FALSE(statements.ranCreate()) << statements.all();
    EXPECT_EQ(rows("cfg", "P2PConfiguration", "ConfigName"), std::vector<std::string>{"Default"});
}

TEST_F(P2PConfigurationTableTest, AnEmptyIdIsAbsentAndTwoDefaultEntriesBecomeOne)
{
    // Without UNIQUE on ConfigName, unlike the class's own table, so that two Default entries can
    // be inserted.
    execute("cfg", "CREATE TABLE P2PConfiguration(ConfigId INTEGER PRIMARY KEY AUTOINCREMENT, ConfigName TEXT, "
                   "PeerId TEXT);");
    execute("cfg", "INSERT INTO P2PConfiguration(ConfigName, PeerId) VALUES ('Default', ''), ('Default', 'x');");
    P2PConfigurationTable table(mgr.get(), "cfg");
    P2PPeerId id("before");
    EXPECT_EQ(table.GetPeerId(id), P2PConfigurationTable::Lookup::Absent);
    // Neither old value survives: the single entry left has a NULL id, not 'x'.
    EXPECT_EQ(rows("cfg", "P2PConfiguration", "ConfigName,PeerId"), std::vector<std::string>{"Default|NULL"});

    // Now a single entry with empty text, which must read as Absent just as NULL does.
    execute("cfg", "UPDATE P2PConfiguration SET PeerId='';");
    EXPECT_EQ(table.GetPeerId(id), P2PConfigurationTable::Lookup::Absent);
    EXPECT_TRUE(id.IsUnknownId());
}

TEST_F(P2PConfigurationTableTest, AFailedReadIsToldApartFromAnAbsentId)
{
    // A table of another making, whose columns the queries do not find.
    execute("cfg", "CREATE TABLE P2PConfiguration(ConfigId INTEGER PRIMARY KEY, Name TEXT, Peer TEXT);");
    execute("cfg", "INSERT INTO P2PConfiguration(Name, Peer) VALUES ('Default', 'kept');");
    // Starts before the constructor, so errors logged while the table is being set up are caught
    // as well.
    TLogCapture log("Zorbel.P2P.StorageLayer.P2PConfigurationTable");
    P2PConfigurationTable table(mgr.get(), "cfg");
    P2PPeerId id("unchanged");
    EXPECT_EQ(table.GetPeerId(id), P2PConfigurationTable::Lookup::Failed);
    // A caller can tell from Failed that an id may still be stored; the row checked below is
    // indeed untouched.
    EXPECT_EQ(id, P2PPeerId("unchanged"));
    EXPECT_TRUE(log.contains("Unable to query config database", "ERROR"));
    EXPECT_TRUE(log.contains("Unable to retrieve data from database, WHEREConfigName='Default'", "ERROR"));
    EXPECT_EQ(rows("cfg", "P2PConfiguration", "Name,Peer"), std::vector<std::string>{"Default|kept"});
}

TEST_F(P2PConfigurationTableTest, SetPeerIdFailsWhenTheDefaultEntryCouldNotBeMade)
{
    // The entry cannot be inserted, so the update meets no row.
    execute("cfg", "CREATE TABLE P2PConfiguration(ConfigId INTEGER PRIMARY KEY AUTOINCREMENT, ConfigName TEXT UNIQUE, "
                   "PeerId TEXT, Owner TEXT NOT NULL);");
    P2PConfigurationTable table(mgr.get(), "cfg");
    EXPECT_FALSE(table.SetPeerId(P2PPeerId("0123456789abcdef0123456789abcdef")));
}
