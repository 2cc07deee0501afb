/*
 * Describes the table of participants' responses and offers its rows as "Resp" records, either
 * selected by a space's guid in replace mode or through an adapter built from a schema. The
 * database manager comes from the mapping registry each time it is needed.
 */
#include "tables/tspaceresponsetable.h"

#include "database/tdatabasemgr.h"
#include "log/tassert.h"
#include "tables/tspacetable.h"

namespace {
TDatabaseMgr* dbMgr()
{
    return TXMLDbAdapter::getRegistry().getDbMgr();
}

const TDatabase::TableSchema& registeredSchema(const std::string& userId)
{
    TDatabaseMgr* mgr = dbMgr();
    TASSERT(getLogger("Zorbel.RT.Tables"), mgr);
    const TDatabase::TableSchema* schema = mgr->getSchema(userId, TSpaceResponseTable::kTableName);
    // A schema registered for this user takes precedence; without one the class's own is used.
    // That one is a function static, so the returned reference stays valid.
    return schema ? *schema : TSpaceResponseTable::schema();
}
}

TSpaceResponseTable::Schema::Schema() : TDatabase::TableSchema(kTableName)
{
    addColumn("TblIndex", TDatabase::INTEGER);
    addColumn("Guid", TDatabase::TEXT);
    addColumn("Email", TDatabase::TEXT);
    addColumn("Status", TDatabase::TEXT);
    addColumn("Timestamp", TDatabase::TEXT);
    setPrimaryKey("TblIndex", true);
}

const TSpaceResponseTable::Schema& TSpaceResponseTable::schema()
{
    static const Schema schema;
    return schema;
}

TSpaceResponseTable::TSpaceResponseTable(const std::string& userId)
    : TDatabase::Table(dbMgr(), userId, kTableName)
{
}

// The caller names the list element, while the record tag is fixed to the one XMLAdapter uses.
TSpaceResponseTable::DbEntries::DbEntries(const std::string& userId, const std::string& listTag,
                                          const std::string& guid)
    : TXMLDbEntries(dbMgr(), userId, kTableName, "Resp", listTag,
                    TDatabase::Query(TSpaceTable::keyCondition(TSpaceTable::KEY_GUID, guid, kTableName)),
                    TXMLDbEntries::REPLACE)
{
}

TSpaceResponseTable::XMLAdapter::XMLAdapter(const std::string& userId)
    : TXMLDbAdapter(registeredSchema(userId), "Resp")
{
}
