/*
 * Exercises the manager that hands out open connections by database name, and the schemas, tables
 * and transactions used through it, against SQLite files in the fixture's data directory. A
 * typical test registers a schema, which creates the table in the file, and then works through a
 * table object that shares the manager's instance. Later tests cover nested transactions, a file
 * locked by a second connection, two threads on one instance, and files that are links. The umask
 * and the timing scale reach beyond a single test, so the tests that change them put them back.
 */
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/tdatabaseinstance.h"
#include "database/tobservedtable.h"
#include "xml/txmlfilestorage.h"
#include "base/ttimings.h"
#include "tfileprobe.h"
#include "tlogcapture.h"
#include "tstorefixture.h"
#include "twaituntil.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using DB = TDatabase;

class PeopleSchema : public DB::TableSchema
{
public:
    PeopleSchema() : DB::TableSchema("People")
    {
        addColumn("Id", DB::INTEGER);
        addColumn("Name", DB::TEXT);
        setPrimaryKey("Id");
        setIndexed("Name");
    }
};

// Gives the CREATE statement SQLite keeps in the file, which shows the table as it is stored and
// not as the registered schema describes it. SQLite drops the closing semicolon; without such a
// table the answer is empty.
std::string createSql(TDatabaseMgr& mgr, const std::string& db, const std::string& table)
{
    DB::Table master(&mgr, db, "sqlite_master");
    DB::ResultSet result(master.driverConfig());
    master.selectWhere(result, "sql", "name=" + DB::quote(table));
    return result.getString(0);
}

class Manager : public StoreTest
{
protected:
    // The manager keeps the schema's address, not a copy: getSchema answers &people. The object
    // has to outlive its use there.
    PeopleSchema people;
};

TEST_F(Manager, OpensNamedFileInDataDirectoryMadeWithParents)
{
    auto instance = mgr->getInstance("42");
    EXPECT_TRUE(instance->isOpen());
    EXPECT_EQ(instance->getPath(), dataDir + "/42.db");
    EXPECT_TRUE(std::filesystem::exists(dataDir + "/42.db"));
    EXPECT_EQ(mgr->getInstance("42"), instance);
}

TEST_F(Manager, DatabaseJournalAndWalFilesAreTheUsersOwnUnderAnOpenUmask)
{
    // This umask would leave new files readable by others at 0644, so the 0600 below has to come
    // from the code that opens them. It holds for the whole process and is restored at the end.
    const mode_t before = ::umask(022);
    std::filesystem::create_directories(dataDir);
    // An empty file is a valid new database to SQLite, so this one is opened and its mode
    // tightened from 0644.
    writeFile(dataDir + "/old.db", "");
    ::chmod((dataDir + "/old.db").c_str(), 0644);
    for (const std::string name : {"new", "old"}) {
        auto instance = mgr->getInstance(name);
        ASSERT_TRUE(instance->isOpen()) << name;
        const std::string path = instance->getPath();
        int rows = 0;
        ASSERT_EQ(instance->execute(rows, "CREATE TABLE t (x INTEGER);"), 0) << name;
        {
            // The journal exists just while a transaction is writing, so its mode is read before
            // the commit. The block also ends the transaction before the switch to WAL, which
            // SQLite refuses inside one.
            TDatabaseInstance::Transaction transaction(*instance);
            ASSERT_EQ(instance->execute(rows, "INSERT INTO t VALUES (1);"), 0) << name;
            EXPECT_EQ(fileMode(path + "-journal"), 0600u) << name;
            EXPECT_EQ(transaction.commit(), 0) << name;
        }
        TDatabase::ResultSet mode(instance->driverConfig());
        ASSERT_EQ(instance->select(mode, "PRAGMA journal_mode=WAL;"), 0) << name;
        ASSERT_EQ(instance->execute(rows, "INSERT INTO t VALUES (2);"), 0) << name;
        for (const std::string& file : {path, path + "-wal", path + "-shm"})
            EXPECT_EQ(fileMode(file), 0600u) << file;
    }
    ::umask(before);
}

TEST_F(Manager, DefaultDataDirectoryIsTheXMLStoragesUnderTheProductFolder)
{
    TDatabaseMgr byDefault;
    EXPECT_EQ(byDefault.getDataDirectory(), TXMLFileStorage::basePath());
    EXPECT_EQ(byDefault.getDataDirectory().rfind(testDataRoot(), 0), 0u);
    EXPECT_TRUE(byDefault.getInstance("7")->isOpen());
    EXPECT_TRUE(std::filesystem::exists(TXMLFileStorage::basePath() + "/7.db"));
}

TEST_F(Manager, NamesThatAreNoPlainFileNameOpenNothing)
{
    for (const char* name : {"../escape", "a/b", "..", "", "a\\b", ".hidden"}) {
        // A refused name still gives an instance and not null, but a closed one: execute answers
        // NOT_OPEN and a select fails with no rows.
        auto instance = mgr->getInstance(name);
        EXPECT_FALSE(instance->isOpen()) << name;
        int rows = -1;
        EXPECT_EQ(instance->execute(rows, "CREATE TABLE x(a);"), TDatabaseInstance::NOT_OPEN);
        DB::ResultSet result(instance->driverConfig());
        EXPECT_NE(instance->select(result, "SELECT 1"), 0);
        EXPECT_EQ(result.rowCount(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/nested/escape.db"));
}

TEST_F(Manager, RegisteringCreatesOnceAndReplacesTheStoredSchema)
{
    mgr->registerSchema("u", people);
    EXPECT_EQ(mgr->getSchema("u", "People"), &people);
    EXPECT_EQ(createSql(*mgr, "u", "People"), "CREATE TABLE People(Id INTEGER  PRIMARY KEY ,Name TEXT )");

    // It drops Name and adds Extra. Registering it replaces what getSchema answers but does not
    // alter the table in the file, so a statement using Extra would fail there.
    DB::TableSchema wider("People");
    wider.addColumn("Id", DB::INTEGER);
    wider.addColumn("Extra", DB::TEXT);
    wider.setPrimaryKey("Id");
    mgr->registerSchema("u", wider);
    EXPECT_EQ(mgr->getSchema("u", "People"), &wider);
    // The file keeps its table as it was.
    EXPECT_EQ(createSql(*mgr, "u", "People"), "CREATE TABLE People(Id INTEGER  PRIMARY KEY ,Name TEXT )");
    EXPECT_EQ(mgr->getSchema("other", "People"), nullptr);
}

TEST_F(Manager, TableKindsAndUnknownTables)
{
    TObservedTable::ObservedSchema observed("Seen");
    observed.addColumn("K", DB::TEXT);
    observed.setPrimaryKey("K");
    mgr->registerSchema("u", people);
    mgr->registerSchema("u", observed);
    auto plain = mgr->getTable("u", "People");
    ASSERT_TRUE(plain);
    EXPECT_EQ(dynamic_cast<TObservedTable*>(plain.get()), nullptr);
    auto seen = mgr->getTable("u", "Seen");
    EXPECT_NE(dynamic_cast<TObservedTable*>(seen.get()), nullptr);
    // An observed table brings its change log along.
    EXPECT_NE(mgr->getSchema("u", "TableUpdateTime"), nullptr);
    EXPECT_EQ(mgr->getTable("u", "Missing"), nullptr);
    EXPECT_THROW(mgr->getSchema("", "People"), std::runtime_error);

    struct Names : TDatabaseMgr::DbTableVisitor
    {
        std::vector<std::string> seen;
        void visit(const DB::TableSchema& schema) override { seen.push_back(schema.getName()); }
    } names;
    mgr->visitSchemas(names);
    // Two schemas were registered; the third name is the change log that the observed one brought
    // in.
    EXPECT_EQ(names.seen, (std::vector<std::string>{"People", "Seen", "TableUpdateTime"}));
}

TEST_F(Manager, DropReopensLaterAndNeverFreesAnInstanceInUse)
{
    mgr->dropInstance("nobody");
    mgr->registerSchema("u", people);
    auto table = mgr->getTable("u", "People");
    auto before = mgr->getInstance("u");
    mgr->dropInstance("u");
    // The table still holds its instance and goes on working.
    EXPECT_EQ(table->insertOrReplace("Id,Name", "1,'a'"), 0);
    auto after = mgr->getInstance("u");
    // before is still held, so its address cannot be used again and the comparison proves a new
    // instance.
    EXPECT_NE(after, before);
    EXPECT_EQ(DB::Table(mgr.get(), "u", "People").countAll(DB::Condition()), 1);
}

TEST_F(Manager, EachReadingConnectionSeesWhatIsCommittedAndChangesNothing)
{
    using Connection = TDatabaseMgr::Connection;
    mgr->registerSchema("u", people);
    // Holding the instances keeps their addresses from being reused, so an insert into the set
    // that fails means a connection really was shared.
    std::set<std::shared_ptr<TDatabaseInstance>> seen;
    int rows = 0;
    for (size_t index = 0; index < TDatabaseMgr::kReadingConnections; ++index) {
        const Connection connection = TDatabaseMgr::reading(index);
        SCOPED_TRACE(static_cast<int>(connection));
        DB::Table table(mgr.get(), "u", "People");
        // rows goes up twice in a round, here and inside the transaction below: the first round
        // ends with 2 rows, a second one with 4.
        ASSERT_EQ(table.insertOrReplace("Id,Name", std::to_string(++rows) + ",'a'"), 0);
        auto reading = mgr->getTable("u", "People", connection);
        ASSERT_TRUE(reading);
        // A connection of its own, the same one each time it is asked for.
        EXPECT_TRUE(seen.insert(table.instance()).second);
        EXPECT_TRUE(seen.insert(reading->instance()).second);
        EXPECT_EQ(mgr->getInstance("u", connection), reading->instance());
        EXPECT_EQ(reading->countAll(DB::Condition()), rows);
        EXPECT_NE(reading->insert("Id,Name", "100,'b'", true), 0);
        EXPECT_EQ(table.countAll(DB::Condition()), rows);
        {
            // The main connection's open transaction is not read, nor waited for.
            TDatabaseInstance::Transaction transaction(*table.instance());
            ASSERT_EQ(table.insertOrReplace("Id,Name", std::to_string(++rows) + ",'c'"), 0);
            // The new row is not committed yet, so the reading side still counts one less.
            EXPECT_EQ(reading->countAll(DB::Condition()), rows - 1);
            ASSERT_EQ(transaction.commit(), 0);
        }
        EXPECT_EQ(reading->countAll(DB::Condition()), rows);
        // Dropping the name also lets go of its reading connection, so the next request opens a
        // new one, while reading still holds the old.
        mgr->dropInstance("u");
        EXPECT_NE(mgr->getInstance("u", connection), reading->instance());
    }
}

TEST_F(Manager, TextReadsBackExactly)
{
    mgr->registerSchema("u", people);
    DB::Table table(mgr.get(), "u", "People");
    const std::string texts[] = {"it's", "a|b", "x & y <z>", "Grüße, Zoë — ĳ", "''|''", "back\\slash"};
    for (size_t i = 0; i < std::size(texts); ++i) {
        DB::StringList values;
        values.addInt(int64_t(i));
        values.addQuoted(texts[i]);
        ASSERT_EQ(table.insert("Id,Name", values.join(), false), 0);
    }
    for (size_t i = 0; i < std::size(texts); ++i) {
        DB::ResultSet result(table.driverConfig());
        ASSERT_EQ(table.selectWhere(result, "Name", DB::Condition("Id", 0, int64_t(i)).text()), 0);
        EXPECT_EQ(result.getString(0), texts[i]);
        // The same text has to be found by comparison too, so the quoting in a condition must
        // match that of the insert.
        DB::ResultSet byText(table.driverConfig());
        table.selectWhere(byText, "Id", DB::Condition("Name", 0, texts[i]).text());
        EXPECT_EQ(byText.rowCount(), 1) << texts[i];
    }
}

TEST_F(Manager, FailedSelectsAndCountsAnswerNothing)
{
    mgr->registerSchema("u", people);
    DB::Table table(mgr.get(), "u", "People");
    DB::ResultSet result(table.driverConfig());
    EXPECT_NE(table.selectWhere(result, "NoSuchColumn", ""), 0);
    EXPECT_EQ(result.rowCount(), 0);
    EXPECT_EQ(result.getString(0), "");
    EXPECT_EQ(result.getEntry(0), nullptr);
    // A failed count gives 0, the same as an empty table, so the number alone does not tell the
    // two apart.
    EXPECT_EQ(table.countAll(DB::Condition("NoSuchColumn=1")), 0);
    // A table object can be made for a name with no schema and no table. Dropping it then succeeds
    // with nothing to do, but create() has no schema to work from and throws.
    DB::Table missing(mgr.get(), "u", "Missing");
    EXPECT_FALSE(missing.exists());
    EXPECT_EQ(missing.countAll(DB::Condition()), 0);
    EXPECT_EQ(missing.drop(), 0);
    EXPECT_THROW(missing.create(), std::runtime_error);
}

// The values of a failed statement are the user's data: above DEBUG the
// statement is shown without them.
TEST_F(Manager, AFailedStatementShowsItsValuesOnlyAtDebug)
{
    auto instance = mgr->getInstance("u");
    int rows = 0;
    ASSERT_EQ(instance->execute(rows, "CREATE TABLE p (Id INTEGER PRIMARY KEY, Name TEXT);"), 0);
    ASSERT_EQ(instance->execute(rows, "INSERT INTO p VALUES (1, 'Ann Lee');"), 0);
    TLogCapture log("Zorbel.RT.DB");
    // Key 1 is taken, so both inserts fail. They differ just in the last argument, and between
    // them the statement has to show up at WARN and at FATAL.
    EXPECT_NE(instance->execute(rows, "INSERT INTO p VALUES (1, 'Ann Lee');", true), 0);
    EXPECT_NE(instance->execute(rows, "INSERT INTO p VALUES (1, 'Ann Lee');"), 0);
    DB::ResultSet result(instance->driverConfig());
    EXPECT_NE(instance->select(result, "SELECT Nope FROM p WHERE Name='Ann Lee';"), 0);
    // Quoted texts are masked while the number 1 stays readable.
    EXPECT_TRUE(log.contains("Cmd=INSERT INTO p VALUES (1, '***');", "WARN")) << log.all();
    EXPECT_TRUE(log.contains("Cmd=INSERT INTO p VALUES (1, '***');", "FATAL")) << log.all();
    EXPECT_TRUE(log.contains("SELECT Nope FROM p WHERE Name='***';", "WARN")) << log.all();
    EXPECT_FALSE(log.containsAboveDebug("Ann Lee")) << log.all();
    EXPECT_TRUE(log.contains("Ann Lee", "DEBUG")) << log.all();
}

TEST_F(Manager, ReadsRowsInOrderAndCounts)
{
    mgr->registerSchema("u", people);
    DB::Table table(mgr.get(), "u", "People");
    std::vector<std::string> rows = {"1,'a'", "2,'b'", "3,'c'"};
    ASSERT_EQ(table.insertRows("Id,Name", rows, false), 0);
    DB::SelectList list("People");
    int name = list.addColumn("Name");
    int id = list.addColumn("Id");
    // Operator 3 is >, so Id > 1 leaves rows 2 and 3, and the descending order puts c first.
    DB::Query query(DB::Condition("Id", 3, int64_t(1)), "Id DESC");
    DB::ResultSet result(table.driverConfig());
    ASSERT_EQ(table.select(result, list, query), 0);
    ASSERT_EQ(result.rowCount(), 2);
    EXPECT_EQ(result.columnCount(), 2);
    EXPECT_EQ(result.getString(name), "c");
    EXPECT_EQ(result.getString(id), "3");
    result.nextRow();
    EXPECT_EQ(result.getString(name), "b");
    EXPECT_EQ(table.count(list, DB::Condition("Id<3")), 2);
    // count() uses the list for counting and must leave it as it was, or the caller's next select
    // would count instead of reading rows.
    EXPECT_FALSE(list.isCount());
    // updateColumn takes a piece of SQL as its value, so a text has to be quoted by the caller.
    EXPECT_EQ(table.updateColumn("Id=1", "Name", DB::quote("z")), 0);
    EXPECT_EQ(table.countAll(DB::Condition("Name", 0, "z")), 1);
    EXPECT_EQ(table.deleteWhere("Id=2"), 0);
    EXPECT_EQ(table.countAll(DB::Condition()), 2);
}

TEST_F(Manager, FailingRowRollsTheWholeBatchBack)
{
    mgr->registerSchema("u", people);
    DB::Table table(mgr.get(), "u", "People");
    ASSERT_EQ(table.insert("Id,Name", "5,'old'", false), 0);
    // The middle row clashes with the stored key; the rows after it would
    // otherwise hide the failure.
    std::vector<std::string> rows = {"1,'a'", "5,'clash'", "6,'c'"};
    EXPECT_NE(table.insertRows("Id,Name", rows, false), 0);
    // Just the old row is left: 1,'a' went in before the clash and has to be undone.
    EXPECT_EQ(table.countAll(DB::Condition()), 1);
    // The connection is usable afterwards: no transaction was left open.
    std::vector<std::string> good = {"1,'a'", "2,'b'"};
    EXPECT_EQ(table.insertRows("Id,Name", good, false), 0);
    EXPECT_EQ(table.countAll(DB::Condition()), 3);
}

TEST_F(Manager, TransactionsCommitRollBackAndNest)
{
    mgr->registerSchema("u", people);
    DB::Table table(mgr.get(), "u", "People");
    auto instance = mgr->getInstance("u");
    {
        // Leaving the block without commit() rolls the insert back.
        TDatabaseInstance::Transaction transaction(*instance);
        table.insert("Id,Name", "1,'gone'", false);
    }
    EXPECT_EQ(table.countAll(DB::Condition()), 0);
    {
        TDatabaseInstance::Transaction outer(*instance);
        table.insert("Id,Name", "1,'a'", false);
        {
            TDatabaseInstance::Transaction inner(*instance);
            table.insert("Id,Name", "2,'b'", false);
            EXPECT_EQ(inner.commit(), 0);
        }
        EXPECT_EQ(outer.commit(), 0);
    }
    EXPECT_EQ(table.countAll(DB::Condition()), 2);
    {
        TDatabaseInstance::Transaction outer(*instance);
        table.insert("Id,Name", "3,'c'", false);
        {
            // The inner transaction ends without a commit, which spoils the outer one as well: its
            // commit fails and rows 3 and 4 are both gone.
            TDatabaseInstance::Transaction inner(*instance);
            table.insert("Id,Name", "4,'d'", false);
        }
        EXPECT_NE(outer.commit(), 0);
    }
    {
        TDatabaseInstance::Transaction outer(*instance);
        // A failed statement has the same effect: the transaction can no longer be committed, even
        // though commit() is called.
        EXPECT_NE(table.insert("Id,Name", "1,'dup'", false), 0);
        EXPECT_NE(outer.commit(), 0);
    }
    EXPECT_EQ(table.countAll(DB::Condition()), 2);
}

// Holds an exclusive lock on the database file through a second connection, so that the manager's
// statements meet a busy file until other lets go.
class BusyDatabase : public Manager
{
protected:
    void SetUp() override
    {
        Manager::SetUp();
        saved = TTimings::scale();
        // The table has to be made before the lock is taken, or registering would itself run into
        // it.
        mgr->registerSchema("u", people);
        ASSERT_EQ(sqlite3_open((dataDir + "/u.db").c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void TearDown() override
    {
        // Closing rolls back the open transaction and frees the lock; on a null handle it does
        // nothing.
        sqlite3_close(other);
        TTimings::setScale(saved);
        Manager::TearDown();
    }
    double saved = 1;
    sqlite3* other = nullptr;
};

// Counts the statements of a connection that begin with a word: each try
// of ours runs the statement anew, while the driver's own retries step the
// one it has.
class StatementCount
{
public:
    StatementCount(sqlite3* connection, const std::string& word) : _connection(connection), _word(word)
    {
        // The callback gets this object as its context, so the counter must stay in place until
        // the destructor takes the callback off. A connection has one trace callback, and a second
        // counter would replace it.
        sqlite3_trace_v2(_connection, SQLITE_TRACE_STMT, &StatementCount::seen, this);
    }
    ~StatementCount() { sqlite3_trace_v2(_connection, 0, nullptr, nullptr); }
    int count() const { return _count.load(); }

private:
    static int seen(unsigned, void* self, void*, void* text)
    {
        auto* counter = static_cast<StatementCount*>(self);
        const std::string statement = static_cast<const char*>(text);
        // The statements built by the table class start with a space, as in " INSERT INTO", which
        // has to be skipped before the word is compared.
        const size_t start = statement.find_first_not_of(' ');
        if (start != std::string::npos && statement.compare(start, counter->_word.size(), counter->_word) == 0)
            ++counter->_count;
        return 0;
    }
    sqlite3* _connection;
    std::string _word;
    // Counted on the thread that runs the statement and read from another, hence atomic.
    std::atomic<int> _count{0};
};

TEST_F(BusyDatabase, StatementsWaitUntilTheOtherConnectionLetsGo)
{
    // Steps of 200 ms, given up after 30 s.
    TTimings::setScale(1);
    auto instance = mgr->getInstance("u");
    StatementCount inserts(static_cast<sqlite3*>(apr_dbd_native_handle(instance->driverConfig()->driver,
                                                                       instance->getHandle())),
                           "INSERT");
    // Let go once the driver's own retries have run out and ours carry on.
    bool ourTriesCarriedOn = false;
    std::thread release([&] {
        // A second INSERT means the first try was given up as busy and a new one begun. If the
        // wait times out, the lock is released all the same, so the insert below is not left
        // waiting for it.
        ourTriesCarriedOn = waitUntil([&] { return inserts.count() >= 2; });
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });
    DB::Table table(mgr.get(), "u", "People");
    EXPECT_EQ(table.insert("Id,Name", "1,'a'", false), 0);
    // Joining first makes it correct to read the plain bool the thread wrote.
    release.join();
    EXPECT_TRUE(ourTriesCarriedOn) << inserts.count();
    EXPECT_EQ(table.countAll(DB::Condition()), 1);
}

TEST_F(BusyDatabase, WaitingEndsAtTheLimitWithTheBusyCode)
{
    // Given up after 90 ms: each try still takes the driver's own retries.
    TTimings::setScale(0.003);
    DB::Table table(mgr.get(), "u", "People");
    EXPECT_EQ(table.insert("Id,Name", "1,'a'", false), SQLITE_BUSY);
    DB::ResultSet result(table.driverConfig());
    EXPECT_NE(table.selectWhere(result, "Id", ""), 0);
    EXPECT_EQ(result.rowCount(), 0);
}

TEST_F(Manager, TwoThreadsOnOneConnectionLoseNothing)
{
    mgr->registerSchema("u", people);
    auto instance = mgr->getInstance("u");
    const int perThread = 1500;
    std::atomic<int> committed{0};
    // One thread works in transactions and rolls every other one back; the
    // other inserts single rows meanwhile, which must never land inside (and
    // be rolled back with) the first thread's transactions.
    std::thread batches([&] {
        DB::Table table(mgr.get(), "u", "People");
        // 150 batches of ten, of which the 75 with an even number commit: 750 rows, which is
        // perThread / 2. Keys 0 to 1499 here and from 100000 in the other thread cannot clash, so
        // a failed insert would come from sharing the connection.
        for (int b = 0; b < perThread / 10; ++b) {
            TDatabaseInstance::Transaction transaction(*instance);
            for (int i = 0; i < 10; ++i)
                table.insert("Id,Name", DB::formatInt(b * 10 + i) + ",'batch'", false);
            if (b % 2 == 0 && transaction.commit() == 0)
                committed += 10;
        }
    });
    std::thread singles([&] {
        DB::Table table(mgr.get(), "u", "People");
        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ(table.insert("Id,Name", DB::formatInt(100000 + i) + ",'single'", false), 0);
    });
    batches.join();
    singles.join();
    DB::Table table(mgr.get(), "u", "People");
    EXPECT_EQ(committed.load(), perThread / 2);
    EXPECT_EQ(table.countAll(DB::Condition("Name", 0, "single")), perThread);
    EXPECT_EQ(table.countAll(DB::Condition("Name", 0, "batch")), committed.load());
}

}

// A database file, or one of SQLite's files beside it, that is a link is not
// opened: what it points at stays as it was.
TEST_F(Manager, ADatabaseWhoseFilesAreLinksIsNotOpened)
{
    std::filesystem::create_directories(dataDir);
    int number = 0;
    // SQLite finds its journal, WAL and shared-memory files by adding these endings to the
    // database path, so a link there would lead its writes elsewhere too.
    for (const std::string suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::string name = "linked" + std::to_string(++number);
        const std::string target = dataDir + "/../elsewhere" + std::to_string(number);
        writeFile(target, "not a database");
        ASSERT_EQ(0, ::symlink(target.c_str(), (dataDir + "/" + name + ".db" + suffix).c_str())) << suffix;
        auto instance = mgr->getInstance(name);
        EXPECT_FALSE(instance->isOpen()) << suffix;
        int rows = 0;
        EXPECT_NE(instance->execute(rows, "CREATE TABLE t (x INTEGER);"), 0) << suffix;
        EXPECT_EQ(fileText(target), "not a database") << suffix;
    }
    // A dangling link is not followed to make the file either.
    const std::string missing = dataDir + "/../never";
    ASSERT_EQ(0, ::symlink(missing.c_str(), (dataDir + "/dangling.db").c_str()));
    EXPECT_FALSE(mgr->getInstance("dangling")->isOpen());
    EXPECT_FALSE(std::filesystem::exists(missing));
}
