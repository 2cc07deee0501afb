/*
 * Checks a user's stored key/value pairs, the sync times kept for each partner and table, and the
 * purge of soft-deleted rows that depends on those times. The first three tests write, call
 * reopen() and read through new table objects, so the values have to come from the database and
 * not from memory. Pairs travel either directly through setValue() and getValue() or as XML
 * documents through DbEntry and DbEntries. The purge test moves the partners' sync times around
 * the moment of a deletion and counts the rows that are left.
 */
#include "base/tuitimestamp.h"
#include "database/tdatabase_resultset.h"
#include "database/tdatabasemgr.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "tables/tlastsynctimetable.h"
#include "tables/tpersistenthashtable.h"
#include "tdatabasefoldertest.h"
#include "xml/tkeyvaluepair.h"
#include "xml/txmldoc.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <memory>

namespace {

using DB = TDatabase;

const char* kUser = "bob";

// The smallest observed table: one text column that is also the primary key. Being observed, it
// keeps a deleted row as a marked one, which gives the purge test something to remove.
class NotesSchema : public TObservedTable::ObservedSchema
{
public:
    NotesSchema() : TObservedTable::ObservedSchema("Notes")
    {
        addColumn("Key", DB::TEXT);
        setPrimaryKey("Key");
    }
};

const NotesSchema& notesSchema()
{
    // The static lives until the program ends, so the reference handed to registerSchema() stays
    // valid for each manager that reopen() makes.
    static NotesSchema schema;
    return schema;
}

// A private data directory and the user's tables as a user context declares
// them; reopen() closes the database and opens it with a new manager.
class HashAndSync : public TDatabaseFolderTest
{
protected:
    HashAndSync() : TDatabaseFolderTest("tables") {}
    void SetUp() override
    {
        // Cleared before the base class sets up, so no write in a test runs the hook. TearDown()
        // installs updateUITimestampFile by name rather than restoring a saved value.
        TObservedTable::setUITimestampHook(nullptr);
        TDatabaseFolderTest::SetUp();
    }
    void TearDown() override
    {
        TDatabaseFolderTest::TearDown();
        TObservedTable::setUITimestampHook(updateUITimestampFile);
    }
    void declare() override
    {
        mgr->registerSchema(kUser, TObservedTable::UpdateTimeTable::schema());
        mgr->registerSchema(kUser, TPersistentHashTable::schema());
        mgr->registerSchema(kUser, TLastSyncTimeTable::schema());
        mgr->registerSchema(kUser, notesSchema());
    }
    // apr_time_t counts microseconds, so at(5) holds 5000. millisOf() divides back and drops any
    // part below a millisecond.
    static TTimestamp at(int64_t millis) { return TTimestamp(apr_time_t(millis * 1000)); }
    static int64_t millisOf(const TTimestamp& time) { return time.getTime() / 1000; }
};

TEST_F(HashAndSync, ValuesPersistAndALaterWriteReplaces)
{
    TPersistentHashTable hash(kUser);
    EXPECT_TRUE(hash.setValue("a", "1"));
    EXPECT_TRUE(hash.setValue("a", "2"));
    // Mixes an SQL quote, markup and an entity that is already escaped. It must come back
    // unchanged, neither escaped once more nor unescaped.
    EXPECT_TRUE(hash.setValue("odd", "it's <b>&amp; | \"x\""));
    reopen();

    TPersistentHashTable again(kUser);
    std::string value = "unchanged";
    // A missing key returns false and leaves the caller's string as it was.
    EXPECT_FALSE(again.getValue("missing", value));
    EXPECT_EQ(value, "unchanged");
    ASSERT_TRUE(again.getValue("a", value));
    EXPECT_EQ(value, "2");
    ASSERT_TRUE(again.getValue("odd", value));
    EXPECT_EQ(value, "it's <b>&amp; | \"x\"");
    EXPECT_EQ(again.countAll(TPersistentHashTable::keyCondition("a")), 1);
    EXPECT_EQ(TPersistentHashTable::keyCondition("it's").text(), "Key='it''s'");
}

TEST_F(HashAndSync, PairsAsRecords)
{
    // The contact search's default sort order, through the entry.
    TPersistentHashTable::DbEntry sortEntry(kUser, "ContactsSearchDefaultSort");
    TXMLDoc doc;
    TSerialXML::toMessage(TKeyValuePair("ContactsSearchDefaultSort", "Name"), doc, "/");
    ASSERT_TRUE(sortEntry.save(doc));
    TSerialXML::toMessage(TKeyValuePair("ContactsSearchDefaultSort", "Status"), doc, "/");
    // The second save under the same key replaces the first, so Status is what load() finds after
    // reopen().
    ASSERT_TRUE(sortEntry.save(doc));

    // A list of pairs merges: each pair inserted or replaced, nothing deleted.
    TKeyValuePairList pairs;
    pairs.addCopy(TKeyValuePair("a", "1"));
    pairs.addCopy(TKeyValuePair("b", "x<y & 'z'"));
    TXMLDoc listDoc;
    TSerialXML::toMessage(pairs, listDoc, "/");
    ASSERT_TRUE(TPersistentHashTable::DbEntries(kUser, DB::Condition()).write(listDoc));
    TKeyValuePairList second;
    second.addCopy(TKeyValuePair("a", "3"));
    // This list holds only a=3. The pair b is not in it and must still be there when the keys are
    // read below.
    TSerialXML::toMessage(second, listDoc, "/");
    ASSERT_TRUE(TPersistentHashTable::DbEntries(kUser, DB::Condition()).write(listDoc));
    reopen();

    TPersistentHashTable::DbEntry back(kUser, "ContactsSearchDefaultSort");
    TXMLDoc loaded;
    ASSERT_TRUE(back.load(loaded));
    TKeyValuePair pair("Pair");
    TSerialXML::fromMessage(pair, loaded, "/");
    EXPECT_EQ(pair.value.get(), "Status");

    // Keys a, b and c asked at once; c was never written.
    DB::Condition keys = TPersistentHashTable::keyCondition("a");
    keys.orWith(TPersistentHashTable::keyCondition("b").text());
    keys.orWith(TPersistentHashTable::keyCondition("c").text());
    // Ordering by Key fixes the positions checked below: a at 0 and b at 1.
    TPersistentHashTable::DbEntries set(kUser, DB::Query(keys, "Key"));
    EXPECT_EQ(set.count(), 2);
    TXMLDoc read;
    ASSERT_TRUE(set.read(read));
    TKeyValuePairList found;
    TSerialXML::fromMessage(found, read, "/");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.at(0).key.get(), "a");
    EXPECT_EQ(found.at(0).value.get(), "3");
    EXPECT_EQ(found.at(1).value.get(), "x<y & 'z'");
}

TEST_F(HashAndSync, SyncTimesPerPartnerAndTable)
{
    TLastSyncTimeTable sync(kUser);
    // Starts at a time other than zero, so the zero below proves that getSyncTime() sets the
    // result for a pair it does not know.
    TTimestamp time = at(5);
    sync.getSyncTime(time, "Websvr", "History");
    EXPECT_EQ(time.getTime(), 0);

    sync.setSyncTime("Websvr", "History", at(1700000000123));
    sync.setSyncTime("ConflictChecker", "History", at(1700000000999));
    sync.setSyncTime("Websvr", "Spaces", at(1600000000000));
    sync.setSyncTime("Websvr", "History", at(1700000000456)); // moves forward
    reopen();

    TLastSyncTimeTable again(kUser);
    again.getSyncTime(time, "Websvr", "History");
    EXPECT_EQ(millisOf(time), 1700000000456);
    again.getSyncTime(time, "ConflictChecker", "History");
    EXPECT_EQ(millisOf(time), 1700000000999);
    // The row key joins partner and table with a hyphen. Two writes for Websvr and History
    // therefore leave one row, holding the later time.
    EXPECT_EQ(again.countAll(DB::Condition("TblIdx", DB::EQUAL, "Websvr-History")), 1);
    EXPECT_EQ(TLastSyncTimeTable::keyCondition("Websvr", "History").text(), "TblIdx='Websvr-History'");

    // The smallest time over all partners of the table: of ...456 for Websvr and ...999 for
    // ConflictChecker it is ...456.
    again.getOldestSyncTime(time, "History");
    EXPECT_EQ(millisOf(time), 1700000000456);
    again.getOldestSyncTime(time, "Spaces");
    EXPECT_EQ(millisOf(time), 1600000000000);
    // A table nobody has synchronised gives the current time, which must lie between these two
    // readings. Both checks let equal times pass.
    TTimestamp before;
    again.getOldestSyncTime(time, "NeverSynced");
    TTimestamp after;
    EXPECT_FALSE(time < before);
    EXPECT_FALSE(after < time);
}

TEST_F(HashAndSync, SoftDeletedRowsGoOnlyOnceEveryPartnerHasThem)
{
    auto notes = mgr->getTable(kUser, "Notes");
    ASSERT_EQ(notes->insertOrReplace("Key", "'gone'"), 0);
    ASSERT_EQ(notes->insertOrReplace("Key", "'live'"), 0);
    ASSERT_EQ(notes->deleteWhere("Key='gone'"), 0);
    // Reads the table without the soft-delete filter, so its counts include rows that are only
    // marked deleted.
    DB::Table raw(mgr.get(), kUser, "Notes");
    // Taken after the deletion, so the row's deletion time is not later than now.
    int64_t now = millisOf(TTimestamp());

    TLastSyncTimeTable sync(kUser);
    // No partner yet: rows deleted in the last minute stay.
    EXPECT_EQ(sync.purgeDeleted("Notes"), 0);
    EXPECT_EQ(raw.countAll(DB::Condition()), 2);
    // One partner synchronised long ago, one later: the older one decides.
    sync.setSyncTime("Websvr", "Notes", at(now + 10 * 60 * 1000));
    sync.setSyncTime("ConflictChecker", "Notes", at(now - 10 * 60 * 1000));
    // The purge time is the oldest sync time less one minute: now - 10 min becomes now - 11 min.
    // The row was deleted after that, so it stays.
    EXPECT_EQ(millisOf(sync.getPurgeTime("Notes")), now - 11 * 60 * 1000);
    EXPECT_EQ(sync.purgeDeleted("Notes"), 0);
    EXPECT_EQ(raw.countAll(DB::Condition()), 2);
    // The oldest sync is now 5 minutes ahead, which puts the purge time at now + 4 min, past the
    // deletion. The return value 0 means success and is not a row count: one row goes here.
    sync.setSyncTime("ConflictChecker", "Notes", at(now + 5 * 60 * 1000));
    EXPECT_EQ(sync.purgeDeleted("Notes"), 0);
    EXPECT_EQ(raw.countAll(DB::Condition()), 1);
    EXPECT_EQ(raw.countAll(DB::Condition("Key", DB::EQUAL, "live")), 1);
    // A plain table is left alone.
    EXPECT_EQ(sync.purgeDeleted("PersistentHash"), 0);
}

}
