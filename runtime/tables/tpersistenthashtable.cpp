/*
 * Keeps text pairs in one table and reaches them in two ways: getValue and setValue work on a
 * single row through its columns, while DbEntry and DbEntries carry rows as XML records. All of
 * them take the database manager from the record mapping registry at the moment they are
 * constructed. getValue and DbEntry find their row through the same keyCondition.
 */
#include "tables/tpersistenthashtable.h"

#include "database/tdatabase_resultset.h"
#include "database/txmldbadapter.h"

TPersistentHashTable::Schema::Schema() : TDatabase::TableSchema(kTableName)
{
    addColumn("Key", TDatabase::TEXT);
    addColumn("Value", TDatabase::ESCAPED_TEXT);
    // The caller supplies the key, so it is not generated; being primary, it lets setValue replace
    // a row instead of adding a second one.
    setPrimaryKey("Key", false);
}

const TPersistentHashTable::Schema& TPersistentHashTable::schema()
{
    static const Schema instance;
    return instance;
}

TPersistentHashTable::DbEntry::DbEntry(const std::string& dbName, const std::string& key)
    : TXMLDbEntry(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName, kRecordTag,
                  keyCondition(key).text(), std::string())
{
}

TPersistentHashTable::DbEntries::DbEntries(const std::string& dbName, const TDatabase::Condition& condition)
    : DbEntries(dbName, TDatabase::Query(condition))
{
}

TPersistentHashTable::DbEntries::DbEntries(const std::string& dbName, const TDatabase::Query& query)
    : TXMLDbEntries(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName, kRecordTag, kListTag, query,
                    TXMLDbEntries::MERGE)
{
}

TPersistentHashTable::TPersistentHashTable(const std::string& dbName)
    : TDatabase::Table(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName)
{
}

TDatabase::Condition TPersistentHashTable::keyCondition(const std::string& key)
{
    return TDatabase::Condition("Key", TDatabase::EQUAL, key);
}

bool TPersistentHashTable::getValue(const std::string& key, std::string& value)
{
    TDatabase::ResultSet result(driverConfig());
    // A failed select and a missing key both end in false, so the caller can't tell them apart.
    if (selectWhere(result, "Value", keyCondition(key).text()) != 0 || result.rowCount() != 1)
        return false;
    value = result.getString(0);
    return true;
}

bool TPersistentHashTable::setValue(const std::string& key, const std::string& value)
{
    TDatabase::StringList columns;
    columns.add("Key");
    columns.add("Value");
    TDatabase::StringList values;
    // Same order as the columns above, since the two lists are matched by position.
    values.addQuoted(key);
    values.addQuoted(value);
    return insertOrReplace(columns.join(), values.join()) == 0;
}
