/*
 * Declares the tables that hold a user's meeting spaces, builds the conditions and sort orders
 * they are read by, and opens them as single records or lists. A listing starts in querySpaces,
 * which checks the sort, turns a requested page into the Guids on it and prepares a query that
 * DbEntries then reads. DbEntry and DbEntries share one process-wide lock, the same one getLock
 * returns. Schemas have to be registered before the adapter. Apart from this, rowParts divides the
 * participants' rows so that a large read can be done in parts without splitting a space's
 * neighbouring rows.
 */
#include "tables/tspacetable.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabasemgr.h"
#include "database/tcutmemo.h"
#include "database/tdatabaseinstance.h"
#include "log/tassert.h"
#include "tables/tspacecommentstable.h"
#include "tables/tspaceparticipanttable.h"
#include "tables/tspaceresponsetable.h"
#include "tables/tspacetimeslottable.h"
#include "tables/tuploadconflictstable.h"
#include "xml/tspacequeryxml.h"

#include <cstdlib>
#include <memory>

namespace {
// Asked of the registry at each call instead of being kept. The result may be null, so code that
// uses it directly, such as rowParts, checks it first.
TDatabaseMgr* dbMgr()
{
    return TXMLDbAdapter::getRegistry().getDbMgr();
}

const TLoggerPtr& tableLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.Tables.Spaces");
    return logger;
}

// Made before main runs (so before any thread) and kept for the whole run.
TLock& spaceLock()
{
    static TLock lock("SpaceTableMutex");
    return lock;
}
// Binding this reference calls spaceLock during static initialisation, and that call is what
// constructs the lock early.
const TLock& g_spaceLockAtStart = spaceLock();

// The joined queries read several tables that share column names such as Guid and Status, so a
// bare name would be ambiguous there.
std::string column(const std::string& table, const std::string& name)
{
    return table + "." + name;
}
}

// The "deleted" column that deletedSince filters on is not added here; it has to come from the
// observed base.
TSpaceTable::Schema::Schema() : TObservedTable::ObservedSchema(kTableName)
{
    addColumn("Guid", TDatabase::TEXT);
    addColumn("SpaceID", TDatabase::TEXT);
    addColumn("Summary", TDatabase::ESCAPED_TEXT);
    addColumn("MeetingLength", TDatabase::TEXT);
    addColumn("Location", TDatabase::ESCAPED_TEXT);
    addColumn("IsRemote", TDatabase::TEXT);
    addColumn("Status", TDatabase::TEXT);
    addColumn("StatusUpdateTime", TDatabase::TEXT);
    setPrimaryKey("Guid");
}

const TSpaceTable::Schema& TSpaceTable::schema()
{
    static const Schema schema;
    return schema;
}

void TSpaceTable::registerSchemas(TDatabaseMgr& mgr, const std::string& userId)
{
    mgr.registerSchema(userId, schema());
    mgr.registerSchema(userId, TSpaceParticipantTable::schema());
    mgr.registerSchema(userId, TSpaceResponseTable::schema());
    mgr.registerSchema(userId, TUploadConflictsTable::schema());
    mgr.registerSchema(userId, TSpaceCommentsTable::schema());
    mgr.registerSchema(userId, TSpaceTimeslotTable::schema(TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES));
    mgr.registerSchema(userId, TSpaceTimeslotTable::schema(TSpaceTimeslotTable::RESPONSE_TIMES));
    mgr.registerSchema(userId, TSpaceTimeslotTable::schema(TSpaceTimeslotTable::CONFLICT_TIMES));
    // Last, because an index can only be made on a table that already exists.
    addRecordIndexes(mgr, userId);
}

void TSpaceTable::registerAdapter(const std::string& userId)
{
    // Constructing the adapter looks up the user's registered "Spaces" schema at once and falls
    // back on the built-in one, so registerSchemas has to run before this.
    TXMLDbAdapter::getRegistry().registerAdapter(userId, std::make_shared<XMLAdapter>(userId));
}

TLock& TSpaceTable::getLock()
{
    return spaceLock();
}

// The record query looks up each child table by its space (and participant).
// Without an index SQLite builds one on every run of the query, keyed on the
// join's columns, then the other columns it reads in table order, then the
// rowid; that key decides the order of a space's slots, responses and
// comments. These indexes have the same key, so they give the same order
// without the build. Their condition is implied by the join on Guid and by
// no other read of these tables, which keep their plans and row order.
void TSpaceTable::addRecordIndexes(TDatabaseMgr& mgr, const std::string& userId)
{
    const struct
    {
        std::string table;
        const char* columns;
    } indexes[] = {
        {TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES), "Guid,Start,End"},
        {TSpaceResponseTable::kTableName, "Guid,Email,Status,Timestamp"},
        {TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::RESPONSE_TIMES), "Guid,Email,Start,End"},
        {TSpaceCommentsTable::kTableName, "Guid,Email,Msg,Timestamp"},
    };
    // Each index is tried on its own: a failure is logged and the loop goes on. The names come out
    // as, for example, "Spaces_ResponsesRecordIndex".
    for (const auto& index : indexes) {
        TDatabase::Table table(&mgr, userId, index.table);
        // Without it the query still runs, building its own index.
        if (table.createIndexIfMissing(index.table + "RecordIndex", index.columns, "Guid IS NOT NULL") != 0)
            LOG4CXX_WARN(tableLogger(), "no record index on " << index.table);
    }
}

TSpaceTable::TSpaceTable(const std::string& userId) : TObservedTable(dbMgr(), userId, kTableName) {}

// A failed select and a Guid without a row both give "", so the caller cannot tell them apart.
std::string TSpaceTable::getSpaceId(const std::string& guid)
{
    TDatabase::ResultSet result(driverConfig());
    if (selectWhere(result, "SpaceID", keyCondition(KEY_GUID, guid, kTableName).text()) != 0 ||
        result.rowCount() == 0)
        return std::string();
    return result.getString(0);
}

int TSpaceTable::setSpaceId(const std::string& guid, const std::string& spaceId)
{
    return updateColumn(keyCondition(KEY_GUID, guid, kTableName).text(), "SpaceID", TDatabase::quote(spaceId));
}

void TSpaceTable::findGuids(const TDatabase::SelectList& list, const TDatabase::Query& query,
                            std::vector<std::string>& guids)
{
    // Only the first table's columns are replaced. DISTINCT compares whole rows, so joined tables
    // should bring no columns of their own: with a slot's start among them, a space with three
    // different slots would come back three times.
    TDatabase::SelectList guidList(list);
    guidList.setColumns(TDatabase::StringList("Guid"), 0);
    guidList.setDistinct(true);
    // A copy: the observed select extends the condition it is given.
    TDatabase::Query live(query);
    TDatabase::ResultSet result(driverConfig());
    if (select(result, guidList, live) != 0)
        return;
    // The result stands on its first row after the select, so each row is read before moving on.
    for (int i = 0, rows = result.rowCount(); i != rows; ++i) {
        guids.push_back(result.getString(0));
        result.nextRow();
    }
}

std::vector<std::string> TSpaceTable::deletedSince(const TTimestamp& since)
{
    TDatabase::SelectList list(kTableName);
    list.setColumns(TDatabase::StringList("Guid"), 0);
    TDatabase::Condition deleted(column(kTableName, "deleted"), TDatabase::EQUAL, "1");
    TDatabase::Query query(deleted.andWith(isRemoteCondition()));
    TDatabase::ResultSet result(driverConfig());
    std::vector<std::string> guids;
    // A failed select returns the same empty list as a period without deletions.
    if (selectSince(since, result, list, query) != 0)
        return guids;
    for (int i = 0, rows = result.rowCount(); i != rows; ++i) {
        guids.push_back(result.getString(0));
        result.nextRow();
    }
    return guids;
}

namespace {
// The participants' rows from first to last cut near each count-th of them
// where another space's rows begin, read through instance; none where there
// is no such place. False where a select fails.
bool cutRows(TDatabaseInstance& instance, int64_t first, int64_t last, size_t count, std::vector<int64_t>& cuts)
{
    const std::string participants = TSpaceParticipantTable::kTableName;
    for (size_t at = 1; at < count; ++at) {
        // For rows 1 to 100 and a count of 4 the places are 1 + 100 * at / 4, that is 26, 51 and
        // 76. Multiplying before dividing keeps the fraction from being lost early.
        const std::string near =
            TDatabase::formatInt(first + (last - first + 1) * static_cast<int64_t>(at) / static_cast<int64_t>(count));
        // Finds the first row at or after the place whose Guid differs from that of the last row
        // before it, so a cut does not part two neighbouring rows of one space. IS NOT, unlike <>,
        // still gives true or false when one side is null.
        TDatabase::ResultSet start(instance.driverConfig());
        if (instance.select(start, "SELECT TblIndex FROM " + participants + " WHERE TblIndex >= " + near +
                                       " AND Guid IS NOT (SELECT Guid FROM " + participants + " WHERE TblIndex < " +
                                       near + " ORDER BY TblIndex DESC LIMIT 1) ORDER BY TblIndex LIMIT 1") != 0)
            return false;
        // All rows from here to the end carry the Guid of the row before the place, so later
        // places would find nothing either.
        if (start.rowCount() == 0 || !start.getEntry(0))
            break;
        // One space's rows over the place: the cut of an earlier place again.
        const int64_t cut = std::strtoll(start.getEntry(0), nullptr, 10);
        // If one space fills rows 20 to 60, the places 26 and 51 both lead to row 61; taking only
        // rising values stores it once.
        if (cuts.empty() || cut > cuts.back())
            cuts.push_back(cut);
    }
    return true;
}
}

std::vector<TDatabase::Condition> TSpaceTable::rowParts(const std::string& userId,
                                                       TDatabaseMgr::Connection connection, size_t count)
{
    // A single part would be the whole table, so there is nothing to cut.
    if (!dbMgr() || count < 2)
        return {};
    std::shared_ptr<TDatabaseInstance> instance = dbMgr()->getInstance(userId, connection);
    const std::string participants = TSpaceParticipantTable::kTableName;
    // On an empty table both entries are null, which ends in no parts, just as a failed select
    // does.
    TDatabase::ResultSet ends(instance->driverConfig());
    // One subquery each: min and max together would read every row.
    if (instance->select(ends, "SELECT (SELECT min(TblIndex) FROM " + participants + "), (SELECT max(TblIndex) FROM " +
                                   participants + ")") != 0 ||
        ends.rowCount() == 0 || !ends.getEntry(0) || !ends.getEntry(1))
        return {};
    const int64_t first = std::strtoll(ends.getEntry(0), nullptr, 10);
    const int64_t last = std::strtoll(ends.getEntry(1), nullptr, 10);
    // Kept between calls and shared by all users, whose entries the database path tells apart. The
    // figures are the first and last row numbers, so rows added at the end lead to new cuts, while
    // changes in between leave the kept ones in use.
    static TCutMemo<int64_t> memo;
    const std::string figures = TDatabase::formatInt(first) + " " + TDatabase::formatInt(last);
    std::vector<int64_t> cuts;
    if (!memo.find(instance->getPath(), count, figures, cuts)) {
        // A failed select is not kept: the next read asks again.
        if (!cutRows(*instance, first, last, count, cuts))
            return {};
        memo.keep(instance->getPath(), count, figures, cuts);
    }
    if (cuts.empty())
        return {};
    return TDatabase::Condition::rangesBetween(participants + ".TblIndex", cuts);
}

std::string TSpaceTable::keyColumn(int keyKind)
{
    switch (keyKind) {
    case KEY_SPACE_ID: return "SpaceID";
    case KEY_GUID: return "Guid";
    default: return std::string();
    }
}

// Expects one of the two key kinds: for any other, keyColumn gives "" and the condition would name
// no column.
TDatabase::Condition TSpaceTable::keyCondition(int keyKind, const std::string& value, const std::string& tableName)
{
    return TDatabase::Condition(column(tableName, keyColumn(keyKind)), TDatabase::EQUAL, value);
}

TDatabase::Condition TSpaceTable::isRemoteCondition()
{
    // The adapter's collectValues stores "" for every space not marked "True". It has to be an
    // empty text, since = in SQL does not match a null.
    return TDatabase::Condition(column(kTableName, "IsRemote"), TDatabase::EQUAL, "");
}

TDatabase::Condition TSpaceTable::guidListCondition(int keyKind, const std::vector<std::string>& values)
{
    TDatabase::Condition any;
    for (const std::string& value : values)
        any.orWith(keyCondition(keyKind, value, kTableName).text());
    return any;
}

bool TSpaceTable::isSortType(int sortType)
{
    // Must accept exactly the cases of sortOrder, so a sort added there has to be let through here
    // as well.
    return sortType >= 0 && sortType <= 2;
}

std::string TSpaceTable::sortOrder(int sortType)
{
    switch (sortType) {
    case 0: return column(kTableName, "SpaceID");
    case 1: return column(kTableName, "Status") + " DESC ";
    // Names the slots table, so a query sorted this way has to join it, as the page query and the
    // record query do.
    case 2:
        return column(TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES), "Start") +
               " ASC ," + column(kTableName, "Status");
    default:
        TASSERT(tableLogger(), false);
        return std::string();
    }
}

bool TSpaceTable::querySpaces(TDatabase::Query& out, const std::string& userId, const TSpaceQueryXML& query)
{
    // The sort comes from the pages: an unknown one is refused, not asserted.
    const int sortType = query.sortBy.get();
    if (!isSortType(sortType)) {
        LOG4CXX_WARN(tableLogger(), "unknown space sort type " << sortType);
        return false;
    }
    const std::string order = sortOrder(sortType);
    TDatabase::Query listing(SpaceFilter(query), order);
    int first = 0;
    int last = 0;
    // The record query gives many rows per space, so a range set on it would count joined rows and
    // cut spaces short. The page is taken first over distinct Guids with the same filter and
    // order; the listing then needs only those Guids as its condition, as they have already passed
    // the filter.
    if (query.paging.getRange(first, last)) {
        const std::string slots = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES);
        TDatabase::SelectList list(kTableName);
        // Joined without columns: the date window and sort type 2 need the table, but DISTINCT
        // must see the Guid alone.
        list.addJoin(true, slots, TDatabase::StringList(), column(kTableName, "Guid") + "=" + column(slots, "Guid"));
        list.setDistinct(true);
        TDatabase::Query page(SpaceFilter(query), order);
        page.setRange(first, last);
        std::vector<std::string> guids;
        TSpaceTable(userId).findGuids(list, page, guids);
        // A page past the last space lists nothing rather than everything.
        listing.condition() = guids.empty() ? TDatabase::Condition("0") : guidListCondition(KEY_GUID, guids);
    }
    out = listing;
    return true;
}

TSpaceTable::SpaceFilter::SpaceFilter() : TDatabase::Condition(isRemoteCondition()) {}

namespace {
TDatabase::Condition listFilter(const TSpaceQueryXML& query)
{
    const TTimestamp from = query.fromDate.get();
    const TTimestamp to = query.toDate.get();
    // A window needs both ends; with one of them unset, all local spaces are listed.
    if (from.getTime() == 0 || to.getTime() == 0)
        return TSpaceTable::isRemoteCondition();
    TDatabase::Condition window =
        TSpaceTimeslotTable::overlapCondition(TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES, from, to);
    return window.andWith(TSpaceTable::isRemoteCondition());
}
}

TSpaceTable::SpaceFilter::SpaceFilter(const TSpaceQueryXML& query) : TDatabase::Condition(listFilter(query)) {}

// As a member, _hold is built after the base and destroyed before it, so the lock covers neither
// the base's constructor nor its destructor.
TSpaceTable::DbEntry::DbEntry(const std::string& userId, int keyKind, const std::string& keyValue)
    : TXMLDbEntry(dbMgr(), userId, kTableName, "Space", keyCondition(keyKind, keyValue, kTableName).text(), keyValue),
      _hold(spaceLock())
{
}

namespace {
TDatabase::Query localSpaces(const std::string& condition, const std::string& orderBy)
{
    TDatabase::Query query{TDatabase::Condition(condition), orderBy};
    query.condition().andWith(TSpaceTable::isRemoteCondition());
    return query;
}
}

TSpaceTable::DbEntries::DbEntries(const std::string& userId, const std::string& condition,
                                  const std::string& orderBy)
    : TXMLDbEntries(dbMgr(), userId, kTableName, "Space", "Spaces", localSpaces(condition, orderBy),
                    TXMLDbEntries::MERGE),
      _hold(spaceLock())
{
}

// Adds no local filter of its own: the query has to carry it, as those of querySpaces do, either
// directly or through Guids found with it.
TSpaceTable::DbEntries::DbEntries(const std::string& userId, const TDatabase::Query& query)
    : TXMLDbEntries(dbMgr(), userId, kTableName, "Space", "Spaces", query, TXMLDbEntries::MERGE),
      _hold(spaceLock())
{
}
