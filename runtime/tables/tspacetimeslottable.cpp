/*
 * Turns a kind number into the names, schema, conditions and entry lists of one of three slot
 * tables. tableName builds on kindName, and the schemas, conditions, selects and entry lists here
 * take their table from it, so a kind leads to the same table in each. Schemas are shared static
 * objects; tables and entry lists are made per user.
 */
#include "tables/tspacetimeslottable.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/txmldbadapter.h"
#include "log/tassert.h"
#include "tables/tspacetable.h"

namespace {
TDatabaseMgr* dbMgr()
{
    return TXMLDbAdapter::getRegistry().getDbMgr();
}
}

TSpaceTimeslotTable::Schema::Schema(int kind) : TDatabase::TableSchema(tableName(kind))
{
    addColumn("TblIdx", TDatabase::INTEGER);
    addColumn("Guid", TDatabase::TEXT);
    // Proposed slots belong to the space as a whole, so a condition on kind 0 must not name Email.
    if (kind != ORIGINAL_SPACE_TIMES)
        addColumn("Email", TDatabase::TEXT);
    addColumn("Start", TDatabase::INTEGER);
    addColumn("End", TDatabase::INTEGER);
    setPrimaryKey("TblIdx", true);
}

const TSpaceTimeslotTable::Schema& TSpaceTimeslotTable::schema(int kind)
{
    // All three are built on the first call, whichever kind is asked for, and the returned
    // reference stays valid afterwards.
    static const Schema original(ORIGINAL_SPACE_TIMES);
    static const Schema conflicts(CONFLICT_TIMES);
    static const Schema responses(RESPONSE_TIMES);
    switch (kind) {
    case ORIGINAL_SPACE_TIMES: return original;
    case CONFLICT_TIMES: return conflicts;
    case RESPONSE_TIMES: return responses;
    default:
        TASSERT(getLogger("Zorbel.RT.Tables"), 0);
        return original;
    }
}

std::string TSpaceTimeslotTable::kindName(int kind)
{
    switch (kind) {
    case ORIGINAL_SPACE_TIMES: return "OriginalSpaceTimes";
    case CONFLICT_TIMES: return "ConflictTimes";
    case RESPONSE_TIMES: return "ResponseTimes";
    default:
        TASSERT(getLogger("Zorbel.RT.Tables"), 0);
        return "unknown";
    }
}

std::string TSpaceTimeslotTable::tableName(int kind)
{
    // Made from literals alone: tspacetable_adapterrows.cpp calls this while its namespace
    // constants are initialised, when a global string of this file might not exist yet.
    return "Spaces_" + kindName(kind);
}

TDatabase::Condition TSpaceTimeslotTable::overlapCondition(int kind, const TTimestamp& from, const TTimestamp& to)
{
    // Both times are written as decimal integers, never as outside text.
    const std::string table = tableName(kind);
    // With from 100 and to 200, a slot 50 to 100 is selected, as 100<100 is false, and one
    // starting at 201 is not.
    return TDatabase::Condition(" NOT (" + table + ".End<" + TDatabase::formatInt(from.getSeconds()) + " OR " +
                                table + ".Start>" + TDatabase::formatInt(to.getSeconds()) + ")");
}

void TSpaceTimeslotTable::findGuids(const std::string& userId, int kind, const std::string& condition,
                                    std::vector<std::string>& guids)
{
    TSpaceTimeslotTable table(userId, kind);
    TDatabase::SelectList list(tableName(kind));
    list.setColumns(TDatabase::StringList("Guid"));
    // A space can have many slots. Distinct holds within this select only: a list filled by
    // several calls can repeat a Guid.
    list.setDistinct(true);
    TDatabase::Query query{TDatabase::Condition(condition)};
    TDatabase::ResultSet result(table.driverConfig());
    if (table.select(result, list, query) != 0)
        return;
    for (int i = 0, rows = result.rowCount(); i != rows; ++i) {
        guids.push_back(result.getString(0));
        result.nextRow();
    }
}

TSpaceTimeslotTable::TSpaceTimeslotTable(const std::string& userId, int kind)
    : TDatabase::Table(dbMgr(), userId, tableName(kind)), _kind(kind)
{
}

TSpaceTimeslotTable::DbEntries::DbEntries(const std::string& userId, int kind, const std::string& guid)
    : DbEntries(userId, kind, TSpaceTable::keyCondition(TSpaceTable::KEY_GUID, guid, tableName(kind)))
{
}

TSpaceTimeslotTable::DbEntries::DbEntries(const std::string& userId, int kind,
                                          const TDatabase::Condition& condition)
    : TXMLDbEntries(dbMgr(), userId, tableName(kind), "Timeslot", kindName(kind), TDatabase::Query(condition),
                    TXMLDbEntries::REPLACE)
{
}
