/*
 * Checks that an adapter reading from a join folds several result rows into one XML record. The
 * fixture registers TeamAdapter in the shared registry and fills both tables; the test reads the
 * teams as a set, then looks up schemas by table name, including names that are not known. The
 * registry holds the manager only between SetUp and TearDown.
 */
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/txmldbadapter.h"
#include "database/txmldbentries.h"
#include "tstorefixture.h"
#include "tteamadapter.h"
#include "xml/txmldoc.h"

#include <stdexcept>

namespace {

using DB = TDatabase;

const char* kDb = "j";

class JoinedRead : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        TXMLDbAdapter::getRegistry().setDbMgr(mgr.get());
        mgr->registerSchema(kDb, schemaOf<TeamsSchema<>>());
        mgr->registerSchema(kDb, schemaOf<MembersSchema>());
        std::vector<std::string> memberColumns = {"Member", "Rank"};
        TXMLDbAdapter::getRegistry().registerAdapter(
            kDb, std::make_shared<TeamAdapter>(*mgr, kDb, schemaOf<TeamsSchema<>>(), memberColumns));
        DB::Table teams(mgr.get(), kDb, "Teams");
        std::vector<std::string> teamRows = {"'t1','Red'", "'t2','Blue'", "'t3','Empty'"};
        teams.insertRows("TeamId,Name", teamRows, false);
        DB::Table members(mgr.get(), kDb, "Members");
        // The join yields four rows for three teams: two for t1, one for t2 with a NULL rank, and
        // one for t3, which has no member.
        std::vector<std::string> memberRows = {"'t1','ann',1", "'t1','bob',2", "'t2','cy',NULL"};
        members.insertRows("TeamId,Member,Rank", memberRows, false);
    }
    void TearDown() override
    {
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        StoreTest::TearDown();
    }
};

TEST_F(JoinedRead, RowsOfOneGroupBuildOneRecord)
{
    // The order matters: isNewRecord() compares a row only with the last Team element, so if ann's
    // and bob's rows were apart, t1 would appear twice.
    TXMLDbEntries teams(mgr.get(), kDb, "Teams", "Team", "Teams",
                        DB::Query(DB::Condition(), "Teams.TeamId, Members.Member"), TXMLDbEntries::READ_ONLY);
    TXMLDoc doc;
    ASSERT_TRUE(teams.read(doc));
    ASSERT_EQ(doc.count("/Teams/Team"), 3);
    EXPECT_EQ(doc.getValue("/Teams/Team[1]/Name"), "Red");
    EXPECT_EQ(doc.count("/Teams/Team[1]/Member"), 2);
    EXPECT_EQ(doc.getValue("/Teams/Team[1]/Member[2]"), "bob");
    EXPECT_EQ(doc.getValue("/Teams/Team[1]/Rank[2]"), "2");
    // NULLs of the joined table read as empty elements.
    EXPECT_EQ(doc.count("/Teams/Team[2]/Rank"), 1);
    EXPECT_EQ(doc.getValue("/Teams/Team[2]/Rank"), "");
    EXPECT_EQ(doc.getValue("/Teams/Team[3]/Member"), "");

    auto adapter = TXMLDbAdapter::getRegistry().getAdapter(kDb, "Teams", "Team");
    EXPECT_EQ(&adapter->getSchema("Members"), &schemaOf<MembersSchema>());
    EXPECT_THROW(adapter->getSchema("Nope"), std::runtime_error);
    // This adapter was given only the Teams schema, so the columns of joined table 1, Members,
    // cannot be resolved.
    TXMLDbAdapter plain(schemaOf<TeamsSchema<>>(), "Team");
    EXPECT_THROW(plain.readColumns(doc, "/Teams", adapter->getFields(), *std::make_unique<DB::ResultSet>(nullptr), 1),
                 std::runtime_error);
}

}
