/*
 * Keeps the users that a leader peer leads, one row per pair with an expiry, and answers the
 * question in both directions: leadees of a leader and leaders of a user. SetLeadees swaps a
 * leader's whole set by deleting its rows and inserting the new ones under one hold of the
 * recursive lock. The table's layout comes from a single schema object, which the constructor
 * registers if the base has found none.
 */
#include "storage/p2userleaderlocatortable.h"

#include "base/tlockguard.h"
#include "base/ttimestamp.h"

#include <vector>

namespace {
const char* const kTable = "P2UserLeaderLocatorTable";

class Schema : public TDatabase::TableSchema
{
public:
    // The column names must match the text used in the selects, conditions and insert below.
    Schema() : TDatabase::TableSchema(kTable, false)
    {
        addColumn("UserLeaderLocatorId", TDatabase::INTEGER);
        addColumn("LeaderPeerId", TDatabase::TEXT);
        addColumn("LeadeeUserId", TDatabase::TEXT);
        addColumn("Expiry", TDatabase::INTEGER);
        setPrimaryKey("UserLeaderLocatorId", true);
        // The pair is unique, not either column alone, so a leader can have many leadees and a
        // user many leaders.
        TDatabase::StringList unique;
        unique.add("LeaderPeerId");
        unique.add("LeadeeUserId");
        addUnique(unique);
    }
};

TDatabase::Condition leaderCondition(const P2PPeerId& leaderPeerId)
{
    return TDatabase::Condition("LeaderPeerId", TDatabase::EQUAL, leaderPeerId.ToString());
}
}

const TDatabase::TableSchema& P2UserLeaderLocatorTable::GetSchema()
{
    // Built at the first call and kept until the program ends, so pointers to it, such as _schema,
    // stay valid for the tables.
    static const Schema schema;
    return schema;
}

P2UserLeaderLocatorTable::P2UserLeaderLocatorTable(TDatabaseMgr* dbMgr, const std::string& dbName)
    : P2PStorageTable(dbMgr, dbName, kTable, "P2UserLeaderLocatorTable", "P2UserLeaderLocatorTableMutex")
{
    // The library registers the schema at its start; a store made without
    // that still gets its table.
    if (!_schema) {
        dbMgr->registerSchema(dbName, GetSchema());
        _schema = &GetSchema();
    }
}

bool P2UserLeaderLocatorTable::SetLeadees(const P2PPeerId& leaderPeerId, const std::set<P2PUserId>& leadees,
                                          int64_t expiry)
{
    TLockGuard hold(_lock);
    // Checked before the delete, so a bad call leaves the stored rows alone. An empty set is
    // refused too; removing a leader's entries is the job of DeleteLeadees.
    if (leaderPeerId.IsUnknownId() || leadees.empty()) {
        LOG4CXX_WARN(_logger, "Asked to update entries for leader " << leaderPeerId.ToString()
                                  << " but failed due to incorrect input, received " << leadees.size()
                                  << " leadee user ids");
        return false;
    }
    // Old rows go first because the insert adds just the given users: with A and B stored, setting
    // B and C must leave no A. A failed delete is logged and the insert still runs, so the return
    // value reflects the insert.
    if (!DeleteLeadees(leaderPeerId))
        LOG4CXX_WARN(_logger, "Unable to delete leadees for " << leaderPeerId.ToString());
    std::vector<std::string> rows;
    for (const P2PUserId& leadee : leadees) {
        TDatabase::StringList values;
        values.addQuoted(leaderPeerId.ToString());
        values.addQuoted(leadee.ToString());
        values.addInt(expiry);
        // Values are in the order of the column list passed to insertRows.
        rows.push_back(values.join());
    }
    return insertRows("LeaderPeerId,LeadeeUserId,Expiry", rows, true) == 0;
}

bool P2UserLeaderLocatorTable::GetLeadees(const P2PPeerId& leaderPeerId, std::set<P2PUserId>& leadees)
{
    TLockGuard hold(_lock);
    std::vector<std::string> texts;
    const bool found = SelectColumn("LeadeeUserId", leaderCondition(leaderPeerId).text(), texts);
    for (const std::string& text : texts)
        leadees.insert(P2PUserId(text));
    return found;
}

bool P2UserLeaderLocatorTable::GetLeaders(const P2PUserId& userId, std::set<P2PPeerId>& leaders)
{
    TLockGuard hold(_lock);
    std::vector<std::string> texts;
    const bool found =
        SelectColumn("LeaderPeerId", TDatabase::Condition("LeadeeUserId", TDatabase::EQUAL, userId.ToString()).text(),
                     texts);
    for (const std::string& text : texts)
        leaders.insert(P2PPeerId(text));
    return found;
}

bool P2UserLeaderLocatorTable::DeleteLeadees(const P2PPeerId& leaderPeerId)
{
    return DeleteLogged(leaderCondition(leaderPeerId).text(), "Unable to delete data from database, WHERE ");
}

bool P2UserLeaderLocatorTable::DeleteExpired()
{
    return DeleteExpired(TTimestamp::correctedNow().getSeconds());
}

bool P2UserLeaderLocatorTable::DeleteExpired(int64_t nowSeconds)
{
    // Strictly less, so an entry whose expiry equals nowSeconds is kept.
    return DeleteLogged(TDatabase::Condition("Expiry", TDatabase::LESS, nowSeconds).text(),
                        "UUnable to delete expired ads from database, WHERE ");
}
