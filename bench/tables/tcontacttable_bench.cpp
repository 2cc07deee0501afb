// 10,000 contacts written as one set through the contacts table, and a paged
// search over them (count, page read and the page's JSON), against raw
// sqlite3 inserts and selects of the same rows.
#include "benchgoal.h"
#include "benchscratch.h"
#include "rawsqlite.h"
#include "database/tdatabasemgr.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "tables/tcontacttable.h"
#include "tables/tgroupmembertable.h"
#include "xml/tcontactlist.h"
#include "xml/tjsonbuilder.h"
#include "xml/tsearchcontactfilterxml.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
// Runs one job in two ways, each round on a database of its own: tableRound goes through the
// program's table classes, rawRound through hand-written SQL, and both return a Round with the
// write and search times. The contact list is turned into an XML document once per benchmark and
// reused by its rounds. A round checks its own results and aborts the process on a mismatch, so a
// wrong run gives no figures. The benchmarks hand the measured parts over as manual time, which
// keeps the setup out of them.
const int CONTACTS = 10000;
const char* DB_NAME = "benchuser";
// Both ends are included: 5000 to 5019 is 20 contacts, the number tableRound checks for and the
// LIMIT of the raw query.
const char* PAGE = "5000-5019";

// The 97 first names recur about 103 times each, while last names and addresses are unique.
// Contact 100 is First3 Last100.
std::string first(int i) { return "First" + std::to_string(i % 97); }
std::string last(int i) { return "Last" + std::to_string(i); }
std::string primary(int i) { return "c" + std::to_string(i) + "@example.org"; }
std::string alternate(int i) { return "c" + std::to_string(i) + "@home.net"; }

std::unique_ptr<TXMLDoc> listDocument()
{
    TContactList list;
    for (int i = 0; i < CONTACTS; ++i) {
        TContact& contact = list.addCopy(TContact());
        // IDs run from 1000000 to 1009999, all seven digits long, and are the ones rawRound
        // inserts.
        contact.contactID.set(std::to_string(1000000 + i));
        contact.firstName = first(i);
        contact.lastName = last(i);
        contact.email.pri = primary(i);
        contact.email.alts.resize(1);
        contact.email.alts.at(0) = alternate(i);
    }
    auto doc = std::make_unique<TXMLDoc>("");
    TSerialXML::toMessage(list, *doc, "/");
    return doc;
}

using Clock = std::chrono::steady_clock;

int contactsIn(const std::string& json)
{
    // Counts the key with its opening brace as plain text, without parsing. Going on from at + 1
    // steps past the last hit; searching from the same position again would never end.
    int n = 0;
    for (size_t at = json.find("{\"Contact\":"); at != std::string::npos; at = json.find("{\"Contact\":", at + 1))
        ++n;
    return n;
}

struct Round
{
    Clock::duration write;
    Clock::duration search;
};

Round tableRound(TXMLDoc& list)
{
    BenchScratch scratch;
    TDatabaseMgr mgr(scratch.path);
    TXMLDbAdapter::getRegistry().setDbMgr(&mgr);
    mgr.registerSchema(DB_NAME, TContactTable::schema());
    mgr.registerSchema(DB_NAME, TObservedTable::UpdateTimeTable::schema());
    mgr.registerSchema(DB_NAME, TGroupMemberTable::schema());
    TXMLDbAdapter::getRegistry().registerAdapter(DB_NAME, std::make_shared<TContactTable::TContactDbAdapter>(DB_NAME));

    Round round;
    // Registration is done by now, so the clock covers the write call alone.
    auto start = Clock::now();
    bool stored = TContactTable::DbEntries(DB_NAME, "").write(list);
    round.write = Clock::now() - start;

    TSearchContactFilterXML filter;
    filter.sortBy = TSearchContactFilterXML::NAME;
    filter.paging = PAGE;
    start = Clock::now();
    TContactTable::DbEntries page(DB_NAME, TContactTable::SearchFilter(filter));
    int total = page.count();
    TJSONBuilder json;
    json.openObjectWithPair("Total", total);
    page.writeJson(json);
    json.closeObject();
    round.search = Clock::now() - start;
    // The count covers the whole set while the JSON holds just the page: 10,000 and 20. Unlike an
    // assert, this check also works in release builds.
    if (!stored || total != CONTACTS || contactsIn(json.str()) != 20)
        std::abort();
    // mgr is destroyed on return, so the registry must not keep its address.
    TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
    return round;
}

// Raw sqlite3: the same rows by prepared inserts in one transaction, then a
// count and the same page.
Round rawRound()
{
    // The insert below fills five of the thirteen columns; the others stay NULL. The index on DATA
    // is kept up with each insert, so its cost is part of the write time.
    RawSqlite db("CREATE TABLE Contacts(lastmod INTEGER, deleted INTEGER, ContactID TEXT PRIMARY KEY, SrcID TEXT, "
                 "ZID TEXT, DATA TEXT, Groups TEXT, OnZorbel INTEGER, LocalAccess INTEGER, RemoteAccess INTEGER, "
                 "SentReqStatus INTEGER, SentReqTime TEXT, RecvReqStatus INTEGER);"
                 "CREATE INDEX DATAIndexName ON Contacts(DATA);");
    Round round;
    auto start = Clock::now();
    db.exec("BEGIN TRANSACTION;");
    {
        // The block ends the statement's life before COMMIT, which SQLite refuses while a write
        // statement is still in progress.
        RawSqlite::Statement insert(db,
                                    "INSERT INTO Contacts(ContactID,DATA,SrcID,lastmod,deleted) VALUES (?,?,'',0,0);");
        for (int i = 0; i < CONTACTS; ++i) {
            insert.bindText(1, std::to_string(1000000 + i));
            insert.bindText(2, ":" + first(i) + ":" + last(i) + ":" + primary(i) + ":" + alternate(i));
            insert.step();
        }
    }
    db.exec("COMMIT;");
    round.write = Clock::now() - start;

    start = Clock::now();
    int total = 0;
    // count(*) gives one row that is never NULL, so atoi can take it. The callback's 0 lets
    // sqlite3 carry on; another value would stop the query.
    db.exec(
        "SELECT count(*) FROM Contacts WHERE deleted!=1 AND DATA LIKE '%:%';",
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::atoi(values[0]);
            return 0;
        },
        &total);
    std::string page;
    // values[1] is DATA and cannot be NULL here, since a NULL fails the LIKE. The other columns
    // can be NULL and are not touched.
    db.exec(
        "SELECT ContactID,DATA,OnZorbel,LocalAccess,RemoteAccess,SentReqStatus,RecvReqStatus FROM Contacts "
        "WHERE deleted!=1 AND DATA LIKE '%:%' ORDER BY DATA LIMIT 20 OFFSET 5000;",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[1];
            return 0;
        },
        &page);
    round.search = Clock::now() - start;
    if (total != CONTACTS || page.empty())
        std::abort();
    return round;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_ContactsWriteSet(benchmark::State& state)
{
    auto list = listDocument();
    // A round runs the search as well, but only its write time is reported.
    for (auto _ : state)
        state.SetIterationTime(seconds(tableRound(*list).write));
    state.SetItemsProcessed(state.iterations() * CONTACTS);
}
BENCHMARK(BM_ContactsWriteSet)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ContactsPagedSearch(benchmark::State& state)
{
    auto list = listDocument();
    // Each round has to write its contacts again before it can search them; that time is not
    // reported.
    for (auto _ : state)
        state.SetIterationTime(seconds(tableRound(*list).search));
}
BENCHMARK(BM_ContactsPagedSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawSqliteContacts(benchmark::State& state)
{
    for (auto _ : state) {
        Round round = rawRound();
        // Write and search are added up, so this figure compares with the sum of the two table
        // benchmarks, not with either alone.
        state.SetIterationTime(seconds(round.write + round.search));
    }
}
BENCHMARK(BM_RawSqliteContacts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The goal: table and raw rounds in turn; the ratios are the medians of the
// rounds' table time over raw time, for the set write (the goal) and for
// the paged search.
void BM_ContactsToRawRatio(benchmark::State& state)
{
    auto list = listDocument();
    BenchRatio write;
    std::vector<double> searchRatios;
    for (auto _ : state) {
        Round table{};
        write = BenchRatio::interleave(
            [&] {
                // Kept for the raw half of the pair, which divides this search time by its own, so
                // the table half has to run first.
                table = tableRound(*list);
                return seconds(table.write);
            },
            [&] {
                const Round raw = rawRound();
                searchRatios.push_back(seconds(table.search) / seconds(raw.search));
                return seconds(raw.write);
            },
            true);
        // The reported time is a median table write plus a median raw write, not the length of all
        // the rounds.
        state.SetIterationTime(write.medianA() + write.medianB());
    }
    state.counters["write_ratio"] = write.median();
    state.counters["search_ratio"] = BenchRatio::medianOf(searchRatios);
    recordBenchRatio("P2 10,000 contacts through the contacts table vs raw SQLite", write, "<= 3x",
                     [](double median) { return median <= 3; });
}
BENCHMARK(BM_ContactsToRawRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}
