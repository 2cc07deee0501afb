/*
 * Holds one table's declaration in memory and answers lookups by scanning the column vector for an
 * exact name match. Columns must be added before setIndexed names them, while the primary key and
 * unique groups are stored without being checked against the columns. The list getters add to the
 * caller's list and do not clear it first.
 */
#include "database/tdatabase_tableschema.h"

#include "log/tassert.h"

namespace {
const TLoggerPtr& schemaLogger()
{
    // Created on the first call, so it does not depend on the order in which other files' static
    // objects are initialised.
    static TLoggerPtr logger = getLogger("Zorbel.RT.DB");
    return logger;
}
}

TDatabase::TableSchema::TableSchema(const std::string& tableName, bool observed)
    : _name(tableName), _observed(observed)
{
}

void TDatabase::TableSchema::addColumn(const std::string& name, int kind)
{
    // Names are not checked for duplicates: a repeated one is listed twice, and lookups see only
    // the first.
    _columns.push_back(Column{name, kind, false});
}

void TDatabase::TableSchema::setPrimaryKey(const std::string& column, bool autoincrement)
{
    _primaryKey = column;
    _autoincrement = autoincrement;
}

const std::string& TDatabase::TableSchema::getPrimaryKey() const
{
    TASSERT(schemaLogger(), _primaryKey != "UNSET");
    return _primaryKey;
}

void TDatabase::TableSchema::addUnique(const StringList& columns)
{
    // An empty group would otherwise be stored as "" and handed out by getUniqueGroups.
    if (!columns.empty())
        _uniqueGroups.push_back(columns.join());
}

void TDatabase::TableSchema::setIndexed(const std::string& column)
{
    for (Column& c : _columns) {
        if (c.name == column) {
            c.indexed = true;
            return;
        }
    }
    TASSERT(schemaLogger(), 0);
}

void TDatabase::TableSchema::getColumnNames(StringList& names) const
{
    for (const Column& c : _columns)
        names.add(c.name);
}

void TDatabase::TableSchema::getIndexedColumns(StringList& names) const
{
    for (const Column& c : _columns)
        if (c.indexed)
            names.add(c.name);
}

void TDatabase::TableSchema::getUniqueGroups(StringList& groups) const
{
    for (const std::string& group : _uniqueGroups)
        groups.add(group);
}

bool TDatabase::TableSchema::hasColumn(const std::string& name) const
{
    for (const Column& c : _columns)
        if (c.name == name)
            return true;
    return false;
}

int TDatabase::TableSchema::columnType(const std::string& column) const
{
    for (const Column& c : _columns)
        if (c.name == column)
            return c.kind;
    return 0;
}

std::string TDatabase::TableSchema::sqlType(const std::string& column) const
{
    switch (columnType(column)) {
    case TEXT:
    case ESCAPED_TEXT:
        return " TEXT ";
    case INTEGER:
        return " INTEGER ";
    default:
        // Reached by any kind not listed above; if the assertion returns, the column is treated as
        // text.
        TASSERT(schemaLogger(), 0);
        return " TEXT ";
    }
}
