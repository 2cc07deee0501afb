/*
 * Keeps, for each owner, the users on that owner's list, with a direction and the time of the last
 * change. A removal stays as a row with InList 0, so that it can be passed on to others until it
 * ages out. StoreUserList writes a received list into the direction 1 rows, the two Get...UserList
 * methods read those rows back for sending, and LoadBuddyList fills a list with the present
 * entries. Methods call each other while holding _lock, so it must be reentrant.
 */
#include "storage/p2pbuddylisttable.h"

#include "base/tlockguard.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "database/tdatabase_resultset.h"
#include "database/tdatabaseinstance.h"
#include "services/p2pglsincrementaluserlistxml.h"
#include "services/p2pglslist.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
const char* const kTable = "P2PBuddyListTable";
const char* const kColumns = "OwnerUserId,BuddyUserId,InList,UpdateTime,Direction";
const char* const kDeleteFailed = "Unable for delete, WHERE ";

// The unique group lets an owner and buddy have one row per direction. The replacing writes depend
// on it: a new row for the same three values takes the place of the old one.
class Schema : public TDatabase::TableSchema
{
public:
    Schema() : TDatabase::TableSchema(kTable, false)
    {
        addColumn("BuddyListEntryId", TDatabase::INTEGER);
        addColumn("OwnerUserId", TDatabase::TEXT);
        addColumn("BuddyUserId", TDatabase::TEXT);
        addColumn("InList", TDatabase::INTEGER);
        addColumn("UpdateTime", TDatabase::INTEGER);
        addColumn("Direction", TDatabase::INTEGER);
        setPrimaryKey("BuddyListEntryId", true);
        TDatabase::StringList unique;
        unique.add("OwnerUserId");
        unique.add("BuddyUserId");
        unique.add("Direction");
        addUnique(unique);
    }
};

int64_t nowSeconds()
{
    return TTimestamp::correctedNow().getSeconds();
}

// Timings are in microseconds, rows in seconds. The division drops the fraction: 1500000 gives 1,
// and a scaled value under a million gives 0.
int64_t timingSeconds(TTimings::Name name)
{
    return TTimings::get(name) / 1000000;
}

TDatabase::Condition ownerCondition(const P2PUserId& owner)
{
    return TDatabase::Condition("OwnerUserId", TDatabase::EQUAL, owner.ToString());
}

// The order of the values must match kColumns, which the writes pair them with.
std::string rowValues(const P2PUserId& owner, const std::string& buddy, bool inList, int64_t time, int direction)
{
    TDatabase::StringList values;
    values.addQuoted(owner.ToString());
    values.addQuoted(buddy);
    values.addInt(inList ? 1 : 0);
    values.addInt(time);
    values.addInt(direction);
    return values.join();
}
}

const TDatabase::TableSchema& P2PBuddyListTable::GetSchema()
{
    // Built on first use and kept for the rest of the program, so the constructor may store its
    // address in _schema.
    static const Schema schema;
    return schema;
}

P2PBuddyListTable::P2PBuddyListTable(TDatabaseMgr* dbMgr, const std::string& dbName, LocalUsers localUsers)
    : P2PStorageTable(dbMgr, dbName, kTable, "P2PBuddyListTable", "P2PBuddyListTableMutex"),
      _localUsers(std::move(localUsers))
{
    // The library registers the schema at its start; a table made without
    // that still gets its table.
    if (!_schema) {
        dbMgr->registerSchema(dbName, GetSchema());
        _schema = &GetSchema();
    }
}

std::set<P2PUserId> P2PBuddyListTable::CurrentLocalUsers() const
{
    // Without a callback no user counts as local: StoreUserList then accepts lists of any known
    // owner, and the purge ages out present entries as well.
    return _localUsers ? _localUsers() : std::set<P2PUserId>();
}

bool P2PBuddyListTable::AddBuddy(const P2PUserId& owner, const P2PUserId& buddy, int direction, bool replace)
{
    TLockGuard hold(_lock);
    // Matches just the removal marker of this owner, buddy and direction. Left in place, it would
    // make the plain insert fail on the unique group. A present row is not matched and stays.
    const std::string marker = TDatabase::Condition("InList", TDatabase::EQUAL, 0)
                                   .andWith(ownerCondition(owner))
                                   .andWith(TDatabase::Condition("BuddyUserId", TDatabase::EQUAL, buddy.ToString()))
                                   .andWith(TDatabase::Condition("Direction", TDatabase::EQUAL, direction))
                                   .text();
    DeleteLogged(marker, kDeleteFailed);
    const std::string values = rowValues(owner, buddy.ToString(), true, nowSeconds(), direction);
    // An entry already in the list fails on the unique group: expected, a warning.
    return (replace ? insertOrReplace(kColumns, values) : insert(kColumns, values, true)) == 0;
}

// Writes a marker with the current time instead of deleting the row, so that later incremental
// lists carry the removal. The marker is written even if the buddy had no row.
bool P2PBuddyListTable::RemoveBuddy(const P2PUserId& owner, const P2PUserId& buddy, int direction)
{
    TLockGuard hold(_lock);
    return insertOrReplace(kColumns, rowValues(owner, buddy.ToString(), false, nowSeconds(), direction)) == 0;
}

int64_t P2PBuddyListTable::GetLastUpdateTime(const P2PUserId& owner)
{
    TLockGuard hold(_lock);
    int64_t latest = -1;
    SelectEach(*this, _logger, "MAX(UpdateTime)", ownerCondition(owner).text(), [&](TDatabase::ResultSet& row) {
        // MAX over no rows yields one null entry, so an owner without rows keeps -1. Removal
        // markers and both directions count towards the latest time.
        const char* value = row.getEntry(0);
        if (value && *value)
            latest = Number(value);
    });
    return latest;
}

bool P2PBuddyListTable::StoreUserList(const P2PGlsIncrementalUserListXML& userList)
{
    const P2PUserId owner = userList.GetUserId();
    if (owner.IsUnknownId()) {
        LOG4CXX_WARN(_logger, "Dropped a received global list without owner");
        return false;
    }
    // A local user's list is the runtime's alone.
    if (CurrentLocalUsers().count(owner)) {
        LOG4CXX_WARN(_logger, "Dropped a received global list of the local user UID: " << owner.ToString());
        return false;
    }
    const P2PGlsIncrementalUserListXML::UserList& entries = userList.GetUserList();
    // No entry may claim a change past this: it would outlive every later
    // list of its owner and the purge.
    const int64_t newest = nowSeconds() + timingSeconds(TTimings::P2PBuddyListTimeSkew);
    // Runs parallel to entries: times[i] is the time used for entries.at(i). With newest at 1060,
    // an entry claiming 5000 is stored with 1060.
    std::vector<int64_t> times;
    for (size_t i = 0; i < entries.size(); ++i)
        times.push_back(std::min<int64_t>(entries.at(i)._lastUpdate.get(), newest));
    if (userList.GetMaxLastUpdate() > newest)
        LOG4CXX_WARN(_logger, "Global list of UID: " << owner.ToString() << " claims changes up to "
                                                     << userList.GetMaxLastUpdate() << ", cut back to " << newest);

    TLockGuard hold(_lock);
    const int64_t latest = GetLastUpdateTime(owner);
    // An incremental list adds what is strictly newer than the stored state: with latest at 500,
    // an entry of 500 is skipped and one of 501 is stored.
    int64_t threshold = latest;
    std::vector<std::string> statements;
    if (!userList.IsIncremental()) {
        // A full list counts as a whole. With latest 500 and entries of 300 and 700, 500 < 700
        // holds, so the old rows go and both entries are stored. With 300 and 400 the threshold
        // stays 400 and neither entry passes it. An empty list gives -1 and changes nothing.
        threshold = times.empty() ? -1 : *std::max_element(times.begin(), times.end());
        if (latest < threshold) {
            statements.push_back(deleteText(getName(), TDatabase::Condition("Direction", TDatabase::EQUAL, 1)
                                                           .andWith(ownerCondition(owner))
                                                           .text()));
            threshold = -1;
        }
    }
    size_t inserts = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const P2PGlsUserListEntryXML& entry = entries.at(i);
        if (times[i] <= threshold)
            continue;
        if (entry._userId.IsUnknownId()) {
            LOG4CXX_WARN(_logger, "Skipped an entry without user id in the global list of UID: " << owner.ToString());
            continue;
        }
        statements.push_back(insertText(getName(), kColumns,
                                        rowValues(owner, entry._userId.get(), entry._present.get(), times[i], 1),
                                        true));
        ++inserts;
    }
    // Nothing newer than the stored copy counts as success.
    if (statements.empty())
        return true;
    // The replacement and its rows in one transaction: a failure keeps the
    // stored copy as it was.
    int changed = 0;
    if (instance()->executeBatch(changed, statements) != 0) {
        LOG4CXX_ERROR(_logger, "Unable to store the global list of UID: " << owner.ToString() << ", " << inserts
                                                                          << " entries");
        return false;
    }
    return true;
}

bool P2PBuddyListTable::GetFullUserList(const P2PUserId& owner, P2PGlsIncrementalUserListXML& userList)
{
    userList.SetIncremental(false);
    // Times start at zero or later, so -1 selects every direction 1 row of the owner, removal
    // markers included.
    return ReadUserList(owner, -1, userList);
}

bool P2PBuddyListTable::GetIncrementalUserList(const P2PUserId& owner, int64_t since,
                                               P2PGlsIncrementalUserListXML& userList)
{
    userList.SetIncremental(true);
    return ReadUserList(owner, since, userList);
}

bool P2PBuddyListTable::ReadUserList(const P2PUserId& owner, int64_t since, P2PGlsIncrementalUserListXML& userList)
{
    // Asked before the lock: the answer takes locks of the local identity.
    const std::set<P2PUserId> localUsers = CurrentLocalUsers();
    TLockGuard hold(_lock);
    // Uses the set fetched above, since the overload without arguments would ask for it under the
    // lock.
    PurgeOldEntries(localUsers);
    userList.SetUserId(owner);
    // since - 1 with GREATER makes the bound inclusive: since 500 selects rows from 500 on. A
    // receiver that already has the change at 500 skips it in StoreUserList.
    const std::string condition = TDatabase::Condition("UpdateTime", TDatabase::GREATER, since - 1)
                                      .andWith(ownerCondition(owner))
                                      .andWith(TDatabase::Condition("Direction", TDatabase::EQUAL, 1))
                                      .text();
    return SelectEach(*this, _logger, "BuddyUserId,InList,UpdateTime", condition, [&](TDatabase::ResultSet& row) {
        userList.AddEntry(P2PUserId(row.getString(0)), Number(row.getEntry(2)), Number(row.getEntry(1)) != 0);
    });
}

bool P2PBuddyListTable::LoadBuddyList(const P2PUserId& owner, P2PGlsList& list)
{
    TLockGuard hold(_lock);
    const std::string condition =
        TDatabase::Condition("InList", TDatabase::EQUAL, 1).andWith(ownerCondition(owner)).text();
    // Collected first and inserted afterwards, because the order has to be changed in between.
    std::vector<std::pair<P2PUserId, int>> found;
    if (!SelectEach(*this, _logger, "BuddyUserId,Direction", condition, [&](TDatabase::ResultSet& row) {
            found.emplace_back(P2PUserId(row.getString(0)), static_cast<int>(Number(row.getEntry(1))));
        }))
        return false;
    // A buddy in both directions is first a member of the owner's group:
    // the group's sends (direction 1) must reach it.
    std::stable_partition(found.begin(), found.end(), [](const auto& entry) { return entry.second == 1; });
    for (const auto& entry : found)
        list.Insert(entry.first, entry.second);
    return true;
}

bool P2PBuddyListTable::PurgeOldEntries()
{
    // The local users are fetched as the argument, and so before the overload takes the lock.
    return PurgeOldEntries(CurrentLocalUsers());
}

bool P2PBuddyListTable::PurgeOldEntries(const std::set<P2PUserId>& localUsers)
{
    TLockGuard hold(_lock);
    // Strictly older than the cutoff: at 10000 with an age of 3000, a row of 6999 goes and one of
    // 7000 stays.
    TDatabase::Condition condition("UpdateTime", TDatabase::LESS,
                                   nowSeconds() - timingSeconds(TTimings::P2PBuddyListPurgeAge));
    // A local user's entries stay as long as the user: only its removal
    // markers age out, once the distributions had time to carry them.
    if (!localUsers.empty()) {
        // With local users a and b, the clause limits the purge to markers and to rows whose owner
        // is neither. With no local users it is left out, and age alone decides.
        TDatabase::StringList owners;
        for (const P2PUserId& user : localUsers)
            owners.addQuoted(user.ToString());
        condition.andWith(TDatabase::Condition("(InList=0 OR OwnerUserId NOT IN (" + owners.join() + "))"));
    }
    return DeleteLogged(condition.text(), kDeleteFailed);
}
