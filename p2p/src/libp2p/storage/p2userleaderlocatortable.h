#pragma once
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "database/tdatabase_tableschema.h"
#include "storage/p2pstoragetable.h"

#include <cstdint>
#include <set>
#include <string>

// "P2UserLeaderLocatorTable": one row per leader peer and user it leads,
// from the leader-of list of that peer's ad. Declared by its schema, which
// the database manager creates. Every operation holds the table's lock.
class P2UserLeaderLocatorTable : public P2PStorageTable
{
public:
    // Registers the schema for the database when nobody has yet, which
    // creates the table when missing.
    P2UserLeaderLocatorTable(TDatabaseMgr* dbMgr, const std::string& dbName);

    // The one schema of the table, for TDatabaseMgr::registerSchema.
    static const TDatabase::TableSchema& GetSchema();

    // Replaces the leader's entries by one per leadee; false, changing
    // nothing, for an unknown leader or an empty set.
    bool SetLeadees(const P2PPeerId& leaderPeerId, const std::set<P2PUserId>& leadees, int64_t expiry);
    // Insert into the set; false when nothing was found.
    bool GetLeadees(const P2PPeerId& leaderPeerId, std::set<P2PUserId>& leadees);
    bool GetLeaders(const P2PUserId& userId, std::set<P2PPeerId>& leaders);
    bool DeleteLeadees(const P2PPeerId& leaderPeerId);
    // Deletes entries expired before now (seconds on the corrected clock).
    bool DeleteExpired();
    bool DeleteExpired(int64_t nowSeconds);

};
