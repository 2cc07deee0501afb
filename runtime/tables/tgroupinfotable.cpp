/*
 * Defines the columns of the contact groups, binds "Group" records to them and supplies the
 * conditions that find a group by name or by id.
 */
#include "tables/tgroupinfotable.h"

#include "database/txmldbadapter.h"

TGroupInfoTable::Schema::Schema() : ObservedSchema(kTableName)
{
    addColumn("GroupID", TDatabase::INTEGER);
    addColumn("Name", TDatabase::TEXT);
    addColumn("NumContacts", TDatabase::INTEGER);
    // The database numbers new groups itself, which is why TGroupMemberTable::recountGroup makes
    // sure a row exists before it saves one.
    setPrimaryKey("GroupID", true);
}

const TGroupInfoTable::Schema& TGroupInfoTable::schema()
{
    static const Schema theSchema;
    return theSchema;
}

TGroupInfoTable::DbEntry::DbEntry(const std::string& dbName, const std::string& groupId)
    : TXMLDbEntry(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName, "Group", groupId)
{
}

// The mode is MERGE whatever the condition: writing two groups through a condition that selects
// five leaves the other three in place.
TGroupInfoTable::DbEntries::DbEntries(const std::string& dbName, const std::string& condition)
    : TXMLDbEntries(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName, "Group", "Groups",
                    TDatabase::Query(TDatabase::Condition(condition)), MERGE)
{
}

TGroupInfoTable::TGroupInfoTable(const std::string& dbName)
    : TObservedTable(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName)
{
}

TGroupInfoTable::~TGroupInfoTable() = default;

TDatabase::Condition TGroupInfoTable::nameCondition(const std::string& name)
{
    return TDatabase::Condition("Name", TDatabase::EQUAL, name);
}

TDatabase::Condition TGroupInfoTable::groupIdCondition(const std::string& groupId)
{
    return TDatabase::Condition("GroupID", TDatabase::EQUAL, groupId);
}
