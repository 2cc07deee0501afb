// Purging old deletions: each observed table of the user loses the rows
// deleted before every synchronisation partner saw them; plain tables and
// tables of other users are left alone.
#include "core/ttaskfsm.h"

#include "database/tdatabase_table.h"
#include "database/tobservedtable.h"
#include "tables/tlastsynctimetable.h"
#include "tdatabasefoldertest.h"

namespace {
using DB = TDatabase;

class NotesSchema : public TObservedTable::ObservedSchema
{
public:
    NotesSchema() : TObservedTable::ObservedSchema("Notes")
    {
        addColumn("Key", DB::TEXT);
        setPrimaryKey("Key");
    }
};

class PlainSchema : public DB::TableSchema
{
public:
    PlainSchema() : DB::TableSchema("Plain")
    {
        addColumn("Key", DB::TEXT);
        setPrimaryKey("Key");
    }
};

class DbEntryCleanerTest : public TDatabaseFolderTest
{
protected:
    DbEntryCleanerTest() : TDatabaseFolderTest("cleaner") {}
    void SetUp() override
    {
        // Read before the base class sets up its database, so that TearDown can put the same
        // manager back once the test's own is finished with.
        previous = TXMLDbAdapter::getRegistry().getDbMgr();
        TObservedTable::setUITimestampHook(nullptr);
        TDatabaseFolderTest::SetUp();
    }
    void TearDown() override
    {
        TDatabaseFolderTest::TearDown();
        TXMLDbAdapter::getRegistry().setDbMgr(previous);
    }
    void declare() override
    {
        for (const char* user : {"bob", "carl"}) {
            mgr->registerSchema(user, TObservedTable::UpdateTimeTable::schema());
            mgr->registerSchema(user, TLastSyncTimeTable::schema());
            mgr->registerSchema(user, notes);
        }
        // Only bob gets the plain table. For carl the lookup in fill() finds none and skips it.
        mgr->registerSchema("bob", plain);
    }
    // One live and one deleted row in each table of the user.
    void fill(const std::string& user)
    {
        for (const char* table : {"Notes", "Plain"}) {
            auto rows = mgr->getTable(user, table);
            if (!rows)
                continue;
            // The value is passed as an SQL literal, so it carries its own quotes.
            ASSERT_EQ(rows->insertOrReplace("Key", "'gone'"), 0);
            ASSERT_EQ(rows->insertOrReplace("Key", "'live'"), 0);
            ASSERT_EQ(rows->deleteWhere("Key='gone'"), 0);
        }
    }
    int rows(const std::string& user, const std::string& table)
    {
        // The empty condition also counts rows that are marked as deleted but not yet purged.
        return DB::Table(mgr.get(), user, table).countAll(DB::Condition());
    }

    TDatabaseMgr* previous = nullptr;
    NotesSchema notes;
    PlainSchema plain;
};
}

TEST_F(DbEntryCleanerTest, OnlyTheUsersObservedTablesLoseRowsEveryPartnerHasSeen)
{
    fill("bob");
    fill("carl");
    // Ten minutes ahead in microseconds, 10 * 60 * 1000000, so the partner's last synchronisation
    // lies after the deletions made in fill().
    const TTimestamp later(TTimestamp().getTime() + 10 * 60 * 1000000LL);
    // Both users get the same time, so carl's rows stay because of their owner and not because
    // they are too new.
    for (const char* user : {"bob", "carl"})
        TLastSyncTimeTable(user).setSyncTime("Websvr", "Notes", later);
    TTaskFsm::DbEntryCleaner cleaner("bob", *mgr);
    mgr->visitSchemas(cleaner);
    EXPECT_EQ(1, rows("bob", "Notes"));
    // The row left must be the live one; the count alone would not tell.
    EXPECT_EQ(1, DB::Table(mgr.get(), "bob", "Notes").countAll(DB::Condition("Key", DB::EQUAL, "live")));
    EXPECT_EQ(1, rows("bob", "Plain"));
    // Deleting in an observed table only marks the row, so carl still has both.
    EXPECT_EQ(2, rows("carl", "Notes"));
}
