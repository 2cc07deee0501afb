/*
 * Describes the table of space participants and selects one space's participants as XML records in
 * replace mode. Table and entries both take the database manager from the mapping registry when
 * constructed.
 */
#include "tables/tspaceparticipanttable.h"

#include "database/txmldbadapter.h"
#include "tables/tspacetable.h"

TSpaceParticipantTable::Schema::Schema() : TDatabase::TableSchema(kTableName)
{
    addColumn("TblIndex", TDatabase::INTEGER);
    addColumn("FullName", TDatabase::TEXT);
    addColumn("Email", TDatabase::TEXT);
    addColumn("ZorbelId", TDatabase::TEXT);
    addColumn("Type", TDatabase::TEXT);
    addColumn("TimeZone", TDatabase::TEXT);
    addColumn("SpaceURL", TDatabase::TEXT);
    addColumn("Guid", TDatabase::TEXT);
    // The generated number is the only key, so the schema itself does not stop two rows with the
    // same guid and e-mail.
    setPrimaryKey("TblIndex", true);
}

const TSpaceParticipantTable::Schema& TSpaceParticipantTable::schema()
{
    static const Schema schema;
    return schema;
}

TSpaceParticipantTable::TSpaceParticipantTable(const std::string& userId)
    : TDatabase::Table(TXMLDbAdapter::getRegistry().getDbMgr(), userId, kTableName)
{
}

// The guid condition is built by the space table for this table's name, limiting the entries to
// one space.
TSpaceParticipantTable::DbEntries::DbEntries(const std::string& userId, const std::string& guid)
    : TXMLDbEntries(TXMLDbAdapter::getRegistry().getDbMgr(), userId, kTableName, "Participant", "Participants",
                    TDatabase::Query(TSpaceTable::keyCondition(TSpaceTable::KEY_GUID, guid, kTableName)),
                    TXMLDbEntries::REPLACE)
{
}
