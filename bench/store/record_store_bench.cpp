// Storing 10,000 records with one child row each through record sets, against
// raw sqlite3 inserts of the same rows in one transaction.
#include "benchgoal.h"
#include "benchscratch.h"
#include "database/tdatabase_tableschema.h"
#include "database/tdatabasemgr.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "database/txmldbadapter_fields.h"
#include "database/txmldbentries.h"
#include "rawsqlite.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
// Times one write of a prebuilt XML list through TXMLDbEntries against the same values bound by
// hand to prepared sqlite3 inserts. Each round sets up a new database in its own scratch folder
// and starts its clock after that setup. title() and itemText() feed both sides, so the two get
// equal text. A record round points the shared registry at its own manager and clears it again
// before returning. The first two benchmarks report one side each; the last alternates them
// through BenchRatio.
const int RECORDS = 10000;
const char* DB_NAME = "bench";

// rawRound creates the same three columns after lastmod and deleted and fills them by position, so
// a column added here needs one there, with its binding.
class NotesSchema : public TObservedTable::ObservedSchema
{
public:
    NotesSchema() : TObservedTable::ObservedSchema("Notes")
    {
        addColumn("Key", TDatabase::TEXT);
        addColumn("Title", TDatabase::TEXT);
        addColumn("Count", TDatabase::INTEGER);
        setPrimaryKey("Key");
    }
};

class ItemsSchema : public TDatabase::TableSchema
{
public:
    ItemsSchema() : TDatabase::TableSchema("NoteItems")
    {
        addColumn("Id", TDatabase::INTEGER);
        addColumn("Key", TDatabase::TEXT);
        addColumn("Text", TDatabase::TEXT);
        setPrimaryKey("Id", true);
        setIndexed("Key");
    }
};

class ItemsField : public TXMLDbAdapter::SubrecordField
{
public:
    explicit ItemsField(TDatabaseMgr* mgr) : SubrecordField("Items", "Key", "Item"), _mgr(mgr) {}
    // For key k7 the condition selects the rows whose Key is k7, so the set, opened in REPLACE
    // mode, is scoped to one note's children.
    std::shared_ptr<TXMLDbEntries> makeEntries(const std::string& key) override
    {
        return std::make_shared<TXMLDbEntries>(_mgr, DB_NAME, "NoteItems", "Item", "Items",
                                               TDatabase::Query(TDatabase::Condition("Key", TDatabase::EQUAL, key)),
                                               TXMLDbEntries::REPLACE);
    }

private:
    TDatabaseMgr* _mgr;
};

// The ampersand and quotes make the XML side escape and parse the title, while the raw side binds
// it as it is.
std::string title(int i) { return "Title & 'quote' " + std::to_string(i); }
std::string itemText(int i) { return "Item | " + std::to_string(i); }

// Built on the first call and kept. Note 7 has Key k7, Count 7 and one Item that holds only Text;
// ItemsField names the Key column that ties the item to its note.
const std::string& listText()
{
    static const std::string text = [] {
        std::string xml = "<Notes>";
        for (int i = 0; i < RECORDS; ++i)
            xml += "<Note><Key>k" + std::to_string(i) + "</Key><Title>" + TSerialXML::escapeXML(title(i)) +
                   "</Title><Count>" + std::to_string(i) + "</Count><Items><Item><Text>" +
                   TSerialXML::escapeXML(itemText(i)) + "</Text></Item></Items></Note>";
        return xml + "</Notes>";
    }();
    return text;
}

using Clock = std::chrono::steady_clock;

// Records: one list document written by a record set in merge mode.
Clock::duration recordsRound(TXMLDoc& list)
{
    static const NotesSchema notes;
    static const ItemsSchema items;
    // Declared before mgr so that it is destroyed after it: the folder goes only once the manager
    // is gone.
    BenchScratch scratch;
    TDatabaseMgr mgr(scratch.path);
    TXMLDbAdapter::getRegistry().setDbMgr(&mgr);
    mgr.registerSchema(DB_NAME, notes);
    mgr.registerSchema(DB_NAME, items);
    auto adapter = std::make_shared<TXMLDbAdapter>(notes, "Note");
    adapter->addField(std::make_shared<ItemsField>(&mgr));
    TXMLDbAdapter::getRegistry().registerAdapter(DB_NAME, adapter);

    TXMLDbEntries set(&mgr, DB_NAME, "Notes", "Note", "Notes", TDatabase::Query(), TXMLDbEntries::MERGE);
    auto start = Clock::now();
    bool stored = set.write(list);
    auto elapsed = Clock::now() - start;
    // Checked after the clock stops. A failed or partial write ends the program, since its time
    // would otherwise pass for a fast round.
    if (!stored || set.count() != RECORDS)
        std::abort();
    // mgr dies on return, so the registry must not keep pointing at it.
    TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
    return elapsed;
}

// Raw sqlite3: the same master and child rows, prepared inserts, one transaction.
Clock::duration rawRound()
{
    RawSqlite db("CREATE TABLE Notes(lastmod INTEGER, deleted INTEGER, Key TEXT PRIMARY KEY, Title TEXT, "
                 "Count INTEGER);"
                 "CREATE TABLE NoteItems(Id INTEGER PRIMARY KEY AUTOINCREMENT, Key TEXT, Text TEXT);"
                 "CREATE INDEX KeyIndexName ON NoteItems(Key);");
    auto start = Clock::now();
    // Without an explicit transaction sqlite3 would commit each insert by itself, and those
    // commits would dominate the time.
    db.exec("BEGIN TRANSACTION;");
    {
        // The literal 0 fills deleted, so parameter 2 is Key: i = 7 stores 7, 0, k7, its title, 7.
        // The inner block finalizes both statements before the commit.
        RawSqlite::Statement master(db, "INSERT INTO Notes VALUES (?,0,?,?,?);");
        RawSqlite::Statement child(db, "INSERT INTO NoteItems(Key,Text) VALUES (?,?);");
        for (int i = 0; i < RECORDS; ++i) {
            std::string key = "k" + std::to_string(i);
            master.bindInt(1, i);
            master.bindText(2, key);
            master.bindText(3, title(i));
            master.bindInt(4, i);
            master.step();
            child.bindText(1, key);
            child.bindText(2, itemText(i));
            child.step();
        }
    }
    db.exec("COMMIT;");
    return Clock::now() - start;
}

std::unique_ptr<TXMLDoc> listDocument()
{
    auto doc = std::make_unique<TXMLDoc>();
    const std::string& text = listText();
    doc->fromBuffer(text.c_str(), static_cast<int>(text.size()));
    return doc;
}

void BM_StoreRecordsWithChildRows(benchmark::State& state)
{
    // Parsed once, outside the timed part, and reused by each round.
    auto list = listDocument();
    for (auto _ : state)
        state.SetIterationTime(std::chrono::duration<double>(recordsRound(*list)).count());
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_StoreRecordsWithChildRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawSqliteInsert(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(std::chrono::duration<double>(rawRound()).count());
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_RawSqliteInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The goal: records and raw rounds in turn; "ratio" is the median of the
// rounds' records time over raw time.
void BM_RecordsToRawRatio(benchmark::State& state)
{
    auto list = listDocument();
    BenchRatio ratio;
    for (auto _ : state) {
        // The warm-up runs each side once unrecorded, so with the minimum of five rounds each side
        // runs six times.
        ratio = BenchRatio::interleave([&] { return std::chrono::duration<double>(recordsRound(*list)).count(); },
                                       [] { return std::chrono::duration<double>(rawRound()).count(); }, true);
        state.SetIterationTime(ratio.medianA() + ratio.medianB());
    }
    state.counters["ratio"] = ratio.median();
    // Round ratios of 2.4, 2.5, 2.6, 2.9 and 3.5 have the median 2.6, which meets the goal despite
    // the one slow round.
    recordBenchRatio("P2 10,000 records with a child row vs raw SQLite, one transaction", ratio, "<= 3x",
                     [](double median) { return median <= 3; });
}
// One iteration, because interleave runs its own rounds and a further iteration would overwrite
// ratio.
BENCHMARK(BM_RecordsToRawRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}
