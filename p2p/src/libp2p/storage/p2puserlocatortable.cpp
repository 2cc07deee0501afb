/*
 * Stores which advertised peers serve a user and until when, one row per pair of user and
 * PeerAdId. AddOrUpdate looks the pair up through FindExpiry and then inserts, updates or leaves
 * the row, all under one hold of the lock. Reads turn column text into numbers with Number, and
 * the deletes differ just in the condition they hand to DeleteLogged. The methods take the lock
 * again when they call each other, which works because it is recursive.
 */
#include "storage/p2puserlocatortable.h"

#include "base/tlockguard.h"
#include "base/ttimestamp.h"
#include "database/tdatabase_resultset.h"
#include "log/tassert.h"


namespace {
TDatabase::Condition userCondition(const P2PUserId& userId)
{
    return TDatabase::Condition("UserId", TDatabase::EQUAL, userId.ToString());
}

TDatabase::Condition locationCondition(int64_t peerAdId, const P2PUserId& userId)
{
    return userCondition(userId).andWith(TDatabase::Condition("PeerAdId", TDatabase::EQUAL, peerAdId));
}

const char* const kDeleteFailed = "Unable to delete data from database, WHERE ";
}

P2PUserLocatorTable::P2PUserLocatorTable(TDatabaseMgr* dbMgr, const std::string& dbName)
    : P2PStorageTable(dbMgr, dbName, "P2PUserLocatorTable", "P2PUserLocatorTable", "P2PUserLocatorTableMutex")
{
    createIfMissing();
}

void P2PUserLocatorTable::create()
{
    // The UNIQUE pair is what FindExpiry relies on when it asserts at most one row. The column
    // names here must match those spelled out in the conditions and in Insert.
    createRaw("UserLocationId INTEGER  PRIMARY KEY  AUTOINCREMENT ,UserId TEXT ,PeerAdId INTEGER ,expiry INTEGER , "
              "UNIQUE (UserId,PeerAdId)");
    createIndex("UserIdIndex", "UserId");
}

bool P2PUserLocatorTable::AddOrUpdate(int64_t peerAdId, const P2PUserId& userId, int64_t expiry)
{
    // Held from the lookup to the write, so no other thread using this table object can add or
    // change the pair in between.
    TLockGuard hold(_lock);
    int64_t stored = 0;
    switch (FindExpiry(peerAdId, userId, stored)) {
    case Lookup::Failed:
        return false;
    case Lookup::Absent:
        return Insert(peerAdId, userId, expiry);
    case Lookup::Found:
        break;
    }
    // An equal expiry counts as up to date: with 500 stored, 500 or 400 returns true without a
    // write, and 600 goes on to the update.
    if (stored >= expiry) {
        LOG4CXX_DEBUG(_logger, "Do not need to update user location for UID: "
                                   << userId.ToString() << " as newer location is already stored in database ");
        return true;
    }
    if (updateColumn(locationCondition(peerAdId, userId).text(), "expiry", TDatabase::formatInt(expiry)) != 0) {
        LOG4CXX_ERROR(_logger, "Unable to update user location for UID: " << userId.ToString());
        return false;
    }
    LOG4CXX_INFO(_logger, "Updated user location for UID: " << userId.ToString() << " old expiry " << stored
                                                            << " new expiry " << expiry);
    return true;
}

bool P2PUserLocatorTable::Insert(int64_t peerAdId, const P2PUserId& userId, int64_t expiry)
{
    TLockGuard hold(_lock);
    TDatabase::StringList values;
    values.addQuoted(userId.ToString());
    values.addInt(peerAdId);
    values.addInt(expiry);
    return insert("UserId,PeerAdId,expiry", values.join(), false) == 0;
}

P2PUserLocatorTable::Lookup P2PUserLocatorTable::FindExpiry(int64_t peerAdId, const P2PUserId& userId,
                                                            int64_t& expiry)
{
    // Callers that already hold the lock enter here a second time; GetExpiry relies on this hold
    // alone.
    TLockGuard hold(_lock);
    const std::string condition = locationCondition(peerAdId, userId).text();
    TDatabase::ResultSet result(driverConfig());
    if (selectWhere(result, "expiry", condition) != 0) {
        LOG4CXX_ERROR(_logger, "Unable to retrieve data from database, WHERE " << condition);
        return Lookup::Failed;
    }
    const int rows = result.rowCount();
    // Two rows for one pair would mean that the UNIQUE constraint of the table does not hold.
    TASSERT(_logger, rows < 2);
    if (rows == 0)
        return Lookup::Absent;
    // A NULL expiry reads as 0. The output is written on this path alone, so Absent and Failed
    // leave the caller's value as it was.
    expiry = Number(result.getEntry(0));
    return Lookup::Found;
}

bool P2PUserLocatorTable::GetExpiry(int64_t peerAdId, const P2PUserId& userId, int64_t& expiry)
{
    // Absent and Failed both become false here; AddOrUpdate calls FindExpiry directly because it
    // must tell them apart.
    return FindExpiry(peerAdId, userId, expiry) == Lookup::Found;
}

bool P2PUserLocatorTable::FindPeerAdIds(const P2PUserId& userId, std::list<int64_t>& peerAdIds)
{
    TLockGuard hold(_lock);
    std::vector<std::string> texts;
    const bool found = SelectColumn("PeerAdId", userCondition(userId).text(), texts);
    for (const std::string& text : texts)
        peerAdIds.push_back(Number(text.c_str()));
    return found;
}

bool P2PUserLocatorTable::Delete(const P2PUserId& userId, int64_t peerAdId)
{
    return DeleteLogged(TDatabase::Condition("PeerAdId", TDatabase::EQUAL, peerAdId).andWith(userCondition(userId)).text(),
                       kDeleteFailed);
}

bool P2PUserLocatorTable::DeleteUser(const P2PUserId& userId)
{
    return DeleteLogged(userCondition(userId).text(), kDeleteFailed);
}

bool P2PUserLocatorTable::DeleteByPeerAdId(int64_t peerAdId)
{
    return DeleteLogged(TDatabase::Condition("PeerAdId", TDatabase::EQUAL, peerAdId).text(), kDeleteFailed);
}

bool P2PUserLocatorTable::DeleteExpired()
{
    return DeleteExpired(TTimestamp::correctedNow().getSeconds());
}

bool P2PUserLocatorTable::DeleteExpired(int64_t nowSeconds)
{
    // The comparison is strict: a row with expiry 1000 stays when nowSeconds is 1000 and goes when
    // it is 1001.
    return DeleteLogged(TDatabase::Condition("expiry", TDatabase::LESS, nowSeconds).text(),
                       "UUnable to delete expired ads from database, WHERE ");
}
