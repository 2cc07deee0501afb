// The listing of every contact (what GET "/Session/*/Contacts" answers: the
// contacts set's list element as text) for 100,000 contacts, against
// reading the same rows in the same order with plain sqlite3.
#include "benchgoal.h"
#include "benchscratch.h"
#include "rawsqlite.h"
#include "base/tmallocpolicy.h"
#include "database/tdatabasemgr.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "tables/tcontacttable.h"
#include "tables/tgroupmembertable.h"
#include "xml/tcontactlist.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
const int CONTACTS = 100000;
const char* DB_NAME = "listinguser";

using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A user's database with the contacts stored through the table; the raw
// rounds read its file.
class ListingStore
{
public:
    ListingStore() : _mgr(_scratch.path)
    {
        // The program's allocator settings: its answers are made under them.
        TMallocPolicy::apply();
        TXMLDbAdapter::getRegistry().setDbMgr(&_mgr);
        _mgr.registerSchema(DB_NAME, TContactTable::schema());
        _mgr.registerSchema(DB_NAME, TObservedTable::UpdateTimeTable::schema());
        _mgr.registerSchema(DB_NAME, TGroupMemberTable::schema());
        TXMLDbAdapter::getRegistry().registerAdapter(DB_NAME,
                                                     std::make_shared<TContactTable::TContactDbAdapter>(DB_NAME));
        TContactList list;
        for (int i = 0; i < CONTACTS; ++i) {
            TContact& contact = list.addCopy(TContact());
            contact.contactID.set(std::to_string(1000000000000 + i));
            contact.firstName = "First" + std::to_string(i % 97);
            contact.lastName = "Last" + std::to_string(i);
            contact.email.pri = "c" + std::to_string(i) + "@example.org";
            contact.email.alts.resize(1);
            contact.email.alts.at(0) = "c" + std::to_string(i) + "@home.net";
        }
        TXMLDoc doc("");
        TSerialXML::toMessage(list, doc, "/");
        if (!TContactTable::DbEntries(DB_NAME, "").write(doc))
            std::abort();
    }
    ~ListingStore() { TXMLDbAdapter::getRegistry().setDbMgr(nullptr); }

    // The listing's list document and its text.
    Clock::duration listing()
    {
        const auto start = Clock::now();
        std::string text;
        if (!TContactTable::DbEntries(DB_NAME, "").readElementText(text))
            std::abort();
        const auto took = Clock::now() - start;
        if (text.find("Last" + std::to_string(CONTACTS - 1) + "<") == std::string::npos)
            std::abort();
        return took;
    }

    // The same rows and columns by one prepared select of plain sqlite3.
    Clock::duration raw()
    {
        RawSqlite db(RawSqlite::File{_scratch.path + "/" + DB_NAME + ".db"});
        const auto start = Clock::now();
        size_t values = 0;
        {
            RawSqlite::Statement select(db, "SELECT ContactID,DATA,Groups,OnZorbel,LocalAccess,RemoteAccess,"
                                            "SentReqStatus,RecvReqStatus,SrcID FROM Contacts WHERE deleted!=1 ORDER BY ContactID;");
            values = select.readAll();
        }
        const auto took = Clock::now() - start;
        if (values < size_t(CONTACTS) * 3)
            std::abort();
        return took;
    }

private:
    BenchScratch _scratch;
    TDatabaseMgr _mgr;
};

void BM_ContactsListing(benchmark::State& state)
{
    ListingStore store;
    for (auto _ : state)
        state.SetIterationTime(seconds(store.listing()));
    state.SetItemsProcessed(state.iterations() * CONTACTS);
}
BENCHMARK(BM_ContactsListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawSqliteListing(benchmark::State& state)
{
    ListingStore store;
    for (auto _ : state)
        state.SetIterationTime(seconds(store.raw()));
    state.SetItemsProcessed(state.iterations() * CONTACTS);
}
BENCHMARK(BM_RawSqliteListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The goal: listings and raw reads in turn on one store; the ratio is the
// median of the rounds' listing time over raw time.
void BM_ContactsListingToRawRatio(benchmark::State& state)
{
    ListingStore store;
    BenchRatio ratio;
    for (auto _ : state) {
        ratio = BenchRatio::interleave([&] { return seconds(store.listing()); }, [&] { return seconds(store.raw()); },
                                       true);
        state.SetIterationTime(ratio.medianA() + ratio.medianB());
    }
    state.counters["ratio"] = ratio.median();
    recordBenchRatio("Listing 100,000 contacts vs reading their rows with raw SQLite", ratio, "<= 3x",
                     [](double median) { return median <= 3; });
}
BENCHMARK(BM_ContactsListingToRawRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}
