#pragma once
#include "core/p2puserid.h"
#include "database/tdatabase_tableschema.h"
#include "storage/p2pstoragetable.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

class P2PGlsIncrementalUserListXML;
class P2PGlsList;

// "P2PBuddyListTable": the global lists, one row per owner, buddy and
// direction, with whether the buddy is in the list (0 keeps a removal as a
// marker) and the entry's last change in seconds on the corrected clock.
// Rows are the local users' own entries (both directions) and copies of
// other owners' lists received from their peers (direction 1). Declared by
// its schema, which the database manager creates. Every operation holds the
// table's lock.
class P2PBuddyListTable : public P2PStorageTable
{
public:
    // The ids of the users of this peer, asked for at each purge; called
    // without the table's lock.
    using LocalUsers = std::function<std::set<P2PUserId>()>;

    // Registers the schema for the database when nobody has yet, which
    // creates the table when missing.
    P2PBuddyListTable(TDatabaseMgr* dbMgr, const std::string& dbName, LocalUsers localUsers);

    // The one schema of the table, for TDatabaseMgr::registerSchema.
    static const TDatabase::TableSchema& GetSchema();

    // Puts the buddy in the owner's list, clearing a removal marker of the
    // entry. Without replace an entry already in the list is left as it is,
    // time included, and the answer is false.
    bool AddBuddy(const P2PUserId& owner, const P2PUserId& buddy, int direction, bool replace);
    // Writes the entry as a removal marker, also for a buddy never added.
    bool RemoveBuddy(const P2PUserId& owner, const P2PUserId& buddy, int direction);
    // Merges a list received from another peer: a full list newer than
    // every stored row of its owner replaces the owner's direction-1 rows,
    // an incremental one adds its entries newer than them. Times further
    // ahead than the allowed skew count as now plus that skew. A list
    // without owner, or of a local user, is dropped (false). True when
    // nothing had to be written or the write succeeded.
    bool StoreUserList(const P2PGlsIncrementalUserListXML& userList);
    // Fill the record with the owner's direction-1 entries, removals
    // included, after the purge: every entry, or those changed at or after
    // since. True when the record holds an entry.
    bool GetFullUserList(const P2PUserId& owner, P2PGlsIncrementalUserListXML& userList);
    bool GetIncrementalUserList(const P2PUserId& owner, int64_t since, P2PGlsIncrementalUserListXML& userList);
    // Inserts the owner's buddies in the list with their directions; a buddy
    // in both directions gets direction 1. True when a row was found.
    bool LoadBuddyList(const P2PUserId& owner, P2PGlsList& list);
    // The latest change of the owner's rows; -1 when none or on error.
    int64_t GetLastUpdateTime(const P2PUserId& owner);
    // Deletes removal markers and received lists' entries unchanged for the
    // purge age; the local users' own entries stay however old.
    bool PurgeOldEntries();

private:
    bool ReadUserList(const P2PUserId& owner, int64_t since, P2PGlsIncrementalUserListXML& userList);
    bool PurgeOldEntries(const std::set<P2PUserId>& localUsers);
    std::set<P2PUserId> CurrentLocalUsers() const;

    LocalUsers _localUsers;
};
