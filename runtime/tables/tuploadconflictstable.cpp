/*
 * Defines the table of conflicting events, the conditions that select from it, and the entry list
 * that reads and writes them as "Event" items under "Conflicts".
 */
#include "tables/tuploadconflictstable.h"

#include "database/txmldbadapter.h"

TUploadConflictsTable::Schema::Schema() : TObservedTable::ObservedSchema(kTableName)
{
    addColumn("EventID", TDatabase::TEXT);
    addColumn("SrcID", TDatabase::TEXT);
    addColumn("DtStart", TDatabase::INTEGER);
    addColumn("DtEnd", TDatabase::INTEGER);
    addColumn("Summary", TDatabase::TEXT);
    addColumn("SpaceIDs", TDatabase::TEXT);
    addColumn("ZorbelID", TDatabase::TEXT);
    // One row per event: an event overlapping several spaces holds all their Guids in the one
    // SpaceIDs text.
    setPrimaryKey("EventID");
}

const TUploadConflictsTable::Schema& TUploadConflictsTable::schema()
{
    static const Schema schema;
    return schema;
}

TUploadConflictsTable::TUploadConflictsTable(const std::string& userId)
    : TObservedTable(TXMLDbAdapter::getRegistry().getDbMgr(), userId, kTableName)
{
}

TDatabase::Condition TUploadConflictsTable::keyCondition(const std::string& srcId)
{
    return TDatabase::Condition("SrcID", TDatabase::EQUAL, srcId);
}

TDatabase::Condition TUploadConflictsTable::spaceIdLikeCondition(const std::string& guid)
{
    // Matches the Guid anywhere in the text, so "B" finds "A;B;". Escaping keeps a % or _ in the
    // Guid from acting as a wildcard.
    return TDatabase::Condition::like("SpaceIDs", "%" + TDatabase::escapeLike(guid) + "%");
}

TUploadConflictsTable::DbEntries::DbEntries(const std::string& userId, const TDatabase::Condition& condition)
    : TXMLDbEntries(TXMLDbAdapter::getRegistry().getDbMgr(), userId, kTableName, "Event", "Conflicts",
                    TDatabase::Query(condition), TXMLDbEntries::REPLACE)
{
}
