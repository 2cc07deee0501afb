/*
 * Exercises a table that marks rows as deleted instead of removing them, stamps changed rows and
 * logs when the table last changed, all against a real SQLite file. The fixture registers a
 * schema, takes the table from the manager and collects UI timestamps in a vector. Tests write
 * through that table, then compare what it selects with the raw rows read past its filter. Later
 * tests turn to the change log itself, including writes made by a second connection. The timestamp
 * hook is shared by the whole process, so teardown has to restore it.
 */
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "base/tuitimestamp.h"
#include "database/tdatabaseinstance.h"
#include "database/tobservedtable.h"
#include "tstorefixture.h"

#include <apr_time.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <thread>

namespace {

using DB = TDatabase;

// Declares just the columns the tests fill. The lastmod and deleted columns that raw() selects are
// added by the observed-table code.
class NotesSchema : public TObservedTable::ObservedSchema
{
public:
    NotesSchema() : TObservedTable::ObservedSchema("Notes")
    {
        addColumn("Key", DB::TEXT);
        addColumn("Text", DB::TEXT);
        setPrimaryKey("Key");
    }
};

// One stored row as raw() returns it. lastmod is in milliseconds, so tests divide TTimestamp's
// microseconds by 1000 before comparing the two.
struct Row
{
    std::string text;
    int64_t lastmod;
    int deleted;
};

class ObservedTable : public StoreTest
{
protected:
    // The base setup comes first because mgr is used right after it, and the schema is registered
    // before the table is asked for. The cast checks that the manager hands out an observed table
    // for this schema.
    void SetUp() override
    {
        StoreTest::SetUp();
        stamps.clear();
        TObservedTable::setUITimestampHook([this](const TTimestamp& t) { stamps.push_back(t); });
        mgr->registerSchema("u", notes);
        table = mgr->getTable("u", "Notes");
        observed = dynamic_cast<TObservedTable*>(table.get());
        ASSERT_NE(observed, nullptr);
    }
    // The recording hook captures this fixture, so it is replaced before the fixture goes away.
    // The table is released before the base teardown because it came from mgr.
    void TearDown() override
    {
        TObservedTable::setUITimestampHook(updateUITimestampFile);
        table.reset();
        StoreTest::TearDown();
    }

    // Names neither lastmod nor deleted, which leaves both to the table. Returns 0 on success.
    int put(const std::string& key, const std::string& text)
    {
        return table->insertOrReplace("Key,Text", DB::quote(key) + "," + DB::quote(text));
    }

    // Every row as stored, soft-deleted ones included.
    std::map<std::string, Row> raw()
    {
        // Built directly instead of through getTable, so no filter hides the deleted rows.
        DB::Table plain(mgr.get(), "u", "Notes");
        DB::ResultSet result(plain.driverConfig());
        plain.selectWhere(result, "Key,Text,lastmod,deleted", "");
        std::map<std::string, Row> rows;
        for (int i = 0, n = result.rowCount(); i != n; ++i) {
            rows[result.getString(0)] = {result.getString(1), std::stoll(result.getString(2)),
                                         std::stoi(result.getString(3))};
            result.nextRow();
        }
        return rows;
    }

    // Takes the query by value because select adds its filter to the query it is given; the
    // caller's copy stays as it was.
    std::vector<std::string> liveKeys(DB::Query query = DB::Query())
    {
        DB::SelectList list("Notes");
        list.addColumn("Key");
        DB::ResultSet result(table->driverConfig());
        table->select(result, list, query);
        std::vector<std::string> keys;
        for (int i = 0, n = result.rowCount(); i != n; ++i) {
            keys.push_back(result.getString(0));
            result.nextRow();
        }
        return keys;
    }

    // Row stamps count whole milliseconds, so two changes in quick succession could get equal
    // stamps and fail a strict comparison. Sleeping 3 ms puts the next stamp in a later
    // millisecond.
    static void nextMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }

    NotesSchema notes;
    std::unique_ptr<DB::Table> table;
    // The same object as table, seen as its derived type for selectSince, purgeDeleted and
    // getUpdateTime. It owns nothing and must not be used after table is reset.
    TObservedTable* observed = nullptr;
    std::vector<TTimestamp> stamps;
};

TEST_F(ObservedTable, DeletedRowsStayStoredButAreNeverSelectedOrCounted)
{
    put("a", "A");
    put("b", "B");
    ASSERT_EQ(table->deleteWhere(DB::Condition("Key", 0, "a").text()), 0);
    EXPECT_EQ(liveKeys(), std::vector<std::string>{"b"});
    EXPECT_EQ(table->countAll(DB::Condition()), 1);
    DB::ResultSet result(table->driverConfig());
    table->selectWhere(result, "Key", "");
    EXPECT_EQ(result.rowCount(), 1);
    auto rows = raw();
    EXPECT_EQ(rows.at("a").deleted, 1);
    EXPECT_EQ(rows.at("a").text, "A");
    // The caller's query carries the added filter afterwards.
    DB::Query query;
    DB::SelectList list("Notes");
    DB::ResultSet again(table->driverConfig());
    table->select(again, list, query);
    // The query began with no condition, so the filter stands alone, qualified by the table name.
    EXPECT_EQ(query.condition().text(), "Notes.deleted!=1");
}

TEST_F(ObservedTable, ReinsertRevivesWithNewStampAndUpdateLeavesDeletedAlone)
{
    put("a", "A");
    table->deleteWhere(DB::Condition("Key", 0, "a").text());
    int64_t deletedAt = raw().at("a").lastmod;
    nextMillisecond();
    // Even a plain insert that expects to fail replaces on an observed table.
    ASSERT_EQ(table->insert("Key,Text", "'a','again'", true), 0);
    Row revived = raw().at("a");
    EXPECT_EQ(revived.deleted, 0);
    EXPECT_EQ(revived.text, "again");
    EXPECT_GT(revived.lastmod, deletedAt);

    table->deleteWhere(DB::Condition("Key", 0, "a").text());
    int64_t stamp = raw().at("a").lastmod;
    // Without this pause a second delete that wrongly restamped the row could produce the same
    // millisecond and go unnoticed.
    nextMillisecond();
    // A second delete leaves the row's stamp; an update keeps it deleted.
    table->deleteWhere(DB::Condition("Key", 0, "a").text());
    EXPECT_EQ(raw().at("a").lastmod, stamp);
    ASSERT_EQ(table->updateColumn(DB::Condition("Key", 0, "a").text(), "Text", DB::quote("edited")), 0);
    Row edited = raw().at("a");
    EXPECT_EQ(edited.deleted, 1);
    EXPECT_EQ(edited.text, "edited");
    // An update restamps even a row that stays deleted.
    EXPECT_GT(edited.lastmod, stamp);
}

TEST_F(ObservedTable, ChangesSinceAPollIncludeSoftDeletes)
{
    put("old", "1");
    put("gone", "2");
    nextMillisecond();
    // The pauses on both sides put the poll strictly between the stamps of the first two puts and
    // those of the later changes. "gone" was inserted before the poll, but its deletion gives it a
    // newer stamp, so it is reported along with "new".
    TTimestamp poll;
    nextMillisecond();
    put("new", "3");
    table->deleteWhere(DB::Condition("Key", 0, "gone").text());
    DB::SelectList list("Notes");
    list.addColumn("Key");
    // Ordering by Key makes the expected list fixed; without it the row order would be left to the
    // database.
    DB::Query query(DB::Condition(), "Key");
    DB::ResultSet result(table->driverConfig());
    ASSERT_EQ(observed->selectSince(poll, result, list, query), 0);
    std::vector<std::string> keys;
    for (int i = 0, n = result.rowCount(); i != n; ++i, result.nextRow())
        keys.push_back(result.getString(0));
    EXPECT_EQ(keys, (std::vector<std::string>{"gone", "new"}));
}

TEST_F(ObservedTable, PurgeRemovesExactlyOldDeletedRows)
{
    put("live-old", "1");
    put("dead-old", "2");
    table->deleteWhere(DB::Condition("Key", 0, "dead-old").text());
    nextMillisecond();
    // Of the three rows, "live-old" is old but not deleted and "dead-new" is deleted after this
    // time. Only "dead-old" meets both conditions for purging.
    TTimestamp purgeTime;
    nextMillisecond();
    put("dead-new", "3");
    table->deleteWhere(DB::Condition("Key", 0, "dead-new").text());
    size_t stampsBefore = stamps.size();
    ASSERT_EQ(observed->purgeDeleted(purgeTime), 0);
    auto rows = raw();
    EXPECT_EQ(rows.count("dead-old"), 0u);
    EXPECT_EQ(rows.count("live-old"), 1u);
    EXPECT_EQ(rows.count("dead-new"), 1u);
    // Purging does not count as a change, so no UI timestamp is sent.
    EXPECT_EQ(stamps.size(), stampsBefore);
}

TEST_F(ObservedTable, ChangeLogAndUITimestamp)
{
    TObservedTable::UpdateTimeTable times(mgr.get(), "u");
    TTimestamp start;
    // With nothing logged yet, a table is unchanged even since time zero, while getTime answers
    // with a time no earlier than start.
    EXPECT_FALSE(times.changedSince("Notes", TTimestamp(0)));
    EXPECT_GE(times.getTime("Notes").getTime() / 1000, start.getTime() / 1000);
    nextMillisecond();

    std::vector<std::string> batch = {"'a','1'", "'b','2'", "'c','3'"};
    ASSERT_EQ(table->insertRows("Key,Text", batch, false), 0);
    // insertRows appends the values of its extra columns to the caller's strings. "'a','1'" is 7
    // characters long, so the comma in eighth place shows the addition.
    EXPECT_EQ(batch[0].substr(0, 8), "'a','1',");
    // The three rows of the batch cause one UI timestamp, not three.
    ASSERT_EQ(stamps.size(), 1u);
    TTimestamp logged = times.getTime("Notes");
    EXPECT_GE(stamps.back().getTime() / 1000, logged.getTime() / 1000);
    for (const auto& row : raw()) {
        // No row carries a stamp later than the logged time of the batch.
        EXPECT_LE(row.second.lastmod, logged.getTime() / 1000);
        EXPECT_EQ(row.second.deleted, 0);
    }
    EXPECT_TRUE(times.changedSince("Notes", start));
    // The comparison is strict: a reader who already holds the logged time is told of no change.
    EXPECT_FALSE(times.changedSince("Notes", logged));
    EXPECT_EQ(observed->getUpdateTime().getTime(), logged.getTime());

    std::vector<std::string> changed{"Notes"};
    times.changedTables(start, changed);
    EXPECT_EQ(changed, std::vector<std::string>{"Notes"});

    // A change that matched no row is still a change; a failed one is not.
    table->deleteWhere(DB::Condition("Key", 0, "nothing").text());
    EXPECT_EQ(stamps.size(), 2u);
    EXPECT_NE(table->update("NoSuchColumn=1", "Text='x' "), 0);
    EXPECT_EQ(stamps.size(), 2u);
}

// The times read together are those read one by one; a table never changed
// has none.
TEST_F(ObservedTable, AllTimesReadTogetherAreEachTablesOwn)
{
    TObservedTable::UpdateTimeTable times(mgr.get(), "u");
    EXPECT_TRUE(times.getTimes().empty());
    std::vector<std::string> batch = {"'a','1'"};
    ASSERT_EQ(table->insertRows("Key,Text", batch, false), 0);
    // Five seconds ago in microseconds, well apart from the time of Notes, so mixed-up entries
    // would show.
    const TTimestamp earlier(TTimestamp().getTime() - 5000000);
    ASSERT_EQ(times.touch("Other", earlier), 0);

    const std::map<std::string, TTimestamp> all = times.getTimes();
    ASSERT_EQ(all.size(), 2u);
    for (const char* name : {"Notes", "Other"}) {
        ASSERT_EQ(all.count(name), 1u) << name;
        EXPECT_EQ(all.at(name).getTime(), times.getTime(name).getTime()) << name;
    }
    EXPECT_EQ(all.at("Other").getTime() / 1000, earlier.getTime() / 1000);
}

// Times read together again show every commit since the last read,
// whichever connection made it and in whichever journal mode; inside the
// reader's own transaction they show its writes, and after its rollback the
// times it found before.
TEST_F(ObservedTable, TimesReadAgainShowEveryCommitWhoeverMadeIt)
{
    TObservedTable::UpdateTimeTable times(mgr.get(), "u");
    // The reference for getTimes: it looks up each table by itself. The row is checked first
    // because getTime gives a current time, not a failure, for a name without a row.
    auto oneByOne = [&] {
        std::map<std::string, int64_t> each;
        for (const char* name : {"A", "B"}) {
            TDatabase::ResultSet result(times.driverConfig());
            times.selectWhere(result, "Time", "TableName=" + DB::quote(name));
            if (result.rowCount() > 0)
                each[name] = times.getTime(name).getTime();
        }
        return each;
    };
    auto together = [&] {
        std::map<std::string, int64_t> all;
        for (const auto& [name, time] : times.getTimes())
            all[name] = time.getTime();
        return all;
    };
    ASSERT_EQ(times.touch("A", TTimestamp(1000000000)), 0);
    {
        const std::map<std::string, int64_t> before = together();
        {
            // Nothing commits this transaction, so the end of the block rolls it back. If the
            // times read inside were kept, the two comparisons after the block would fail.
            TDatabaseInstance::Transaction transaction(*times.instance());
            ASSERT_TRUE(transaction.ok());
            ASSERT_EQ(times.touch("A", TTimestamp(3000000000)), 0);
            const std::map<std::string, int64_t> inside = together();
            EXPECT_EQ(inside.at("A"), TTimestamp(3000000000).getTime());
            EXPECT_EQ(inside, oneByOne());
        }
        EXPECT_EQ(together(), before);
        EXPECT_EQ(oneByOne(), before);
    }
    sqlite3* other = nullptr;
    // Opens the same file past the manager and its classes, so the reader can learn of these
    // writes only from the database itself.
    ASSERT_EQ(sqlite3_open((dataDir + "/u.db").c_str(), &other), SQLITE_OK);
    struct Write
    {
        const char* name;
        std::function<int()> write;
    };
    // The order matters, as each write builds on the state left by the one before. B goes from 5
    // to 6, is deleted and returns as 9, and the switch to WAL stays in force for the last write.
    const std::vector<Write> writes = {
        {"this connection", [&] { return times.touch("A", TTimestamp(2000000000)); }},
        {"another connection", [&] {
             return sqlite3_exec(other, "UPDATE TableUpdateTime SET Time=Time+7 WHERE TableName='A';", nullptr,
                                 nullptr, nullptr);
         }},
        {"another connection, a new table", [&] {
             return sqlite3_exec(other, "INSERT INTO TableUpdateTime VALUES('B',5);", nullptr, nullptr, nullptr);
         }},
        {"another connection, in its own transaction", [&] {
             return sqlite3_exec(other, "BEGIN; UPDATE TableUpdateTime SET Time=Time+1; COMMIT;", nullptr, nullptr,
                                 nullptr);
         }},
        {"another connection, a table gone", [&] {
             return sqlite3_exec(other, "DELETE FROM TableUpdateTime WHERE TableName='B';", nullptr, nullptr,
                                 nullptr);
         }},
        {"another connection, after turning to WAL", [&] {
             return sqlite3_exec(other,
                                 "PRAGMA journal_mode=WAL; UPDATE TableUpdateTime SET Time=Time+3 WHERE TableName='A';",
                                 nullptr, nullptr, nullptr);
         }},
        {"another connection, in WAL mode", [&] {
             return sqlite3_exec(other, "INSERT INTO TableUpdateTime VALUES('B',9);", nullptr, nullptr, nullptr);
         }},
    };
    for (const Write& w : writes) {
        const std::map<std::string, int64_t> before = together();
        // Reading twice with no write between must give the same times, and it places the write
        // after a read that found nothing new.
        ASSERT_EQ(together(), before) << w.name;
        ASSERT_EQ(w.write(), 0) << w.name;
        const std::map<std::string, int64_t> after = oneByOne();
        // Proves that the write took effect; otherwise the next check could pass on unchanged
        // times.
        EXPECT_NE(after, before) << w.name;
        EXPECT_EQ(together(), after) << w.name;
    }
    sqlite3_close(other);
}

TEST_F(ObservedTable, AChangeMovesTheUITimestampThePagesPoll)
{
    TObservedTable::setUITimestampHook(updateUITimestampFile);
    ASSERT_EQ(put("a", "A"), 0);
    std::string script = writeUITimestampScript();
    ASSERT_EQ(script.substr(0, 7), "tmStMP(");
    // The prefix takes up positions 0 to 6 and one more character follows it, so the digits start
    // at 8. stoll stops at the first character that is not a digit.
    int64_t moved = std::stoll(script.substr(8));
    EXPECT_GE(moved, observed->getUpdateTime().getTime() / 1000);
}

}
