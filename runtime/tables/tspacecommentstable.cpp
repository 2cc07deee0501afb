/*
 * Describes the table of response comments and selects one space's comments as XML records in
 * replace mode, on the database manager held by the mapping registry.
 */
#include "tables/tspacecommentstable.h"

#include "database/txmldbadapter.h"
#include "tables/tspacetable.h"

TSpaceCommentsTable::Schema::Schema() : TDatabase::TableSchema(kTableName)
{
    addColumn("TblIndx", TDatabase::INTEGER);
    addColumn("Guid", TDatabase::TEXT);
    addColumn("Email", TDatabase::TEXT);
    addColumn("Msg", TDatabase::TEXT);
    addColumn("Timestamp", TDatabase::TEXT);
    // The key is a generated number, so one participant can have several comments on the same
    // space.
    setPrimaryKey("TblIndx", true);
}

const TSpaceCommentsTable::Schema& TSpaceCommentsTable::schema()
{
    static const Schema schema;
    return schema;
}

TSpaceCommentsTable::TSpaceCommentsTable(const std::string& userId)
    : TDatabase::Table(TXMLDbAdapter::getRegistry().getDbMgr(), userId, kTableName)
{
}

// The space table builds the condition on the guid, but for this table's name.
TSpaceCommentsTable::DbEntries::DbEntries(const std::string& userId, const std::string& guid)
    : TXMLDbEntries(TXMLDbAdapter::getRegistry().getDbMgr(), userId, kTableName, "Comment", "Comments",
                    TDatabase::Query(TSpaceTable::keyCondition(TSpaceTable::KEY_GUID, guid, kTableName)),
                    TXMLDbEntries::REPLACE)
{
}
