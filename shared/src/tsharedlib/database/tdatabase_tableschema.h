#pragma once
#include "database/tdatabase.h"

#include <string>
#include <vector>

// The declaration of one table: columns in order, primary key, indexes and
// unique groups. Built once, filled by the derived schema's constructor and
// registered with the database manager, which creates the table when missing.
class TDatabase::TableSchema
{
public:
    TableSchema(const std::string& tableName, bool observed = false);
    virtual ~TableSchema() = default;

    void addColumn(const std::string& name, int kind);
    void setPrimaryKey(const std::string& column, bool autoincrement = false);
    // Asserts when no key was set.
    const std::string& getPrimaryKey() const;
    bool hasPrimaryKey() const { return _primaryKey != "UNSET"; }
    bool isAutoincrement() const { return _autoincrement; }
    // Stores the names joined by ","; an empty list is ignored.
    void addUnique(const StringList& columns);
    // Asserts when the name is no column.
    void setIndexed(const std::string& column);

    virtual void getColumnNames(StringList& names) const;
    void getIndexedColumns(StringList& names) const;
    void getUniqueGroups(StringList& groups) const;
    bool hasColumn(const std::string& name) const;

    // The kind of the column; 0 when there is none.
    int columnType(const std::string& column) const;
    // " TEXT " or " INTEGER ".
    std::string sqlType(const std::string& column) const;

    const std::string& getName() const { return _name; }
    bool isObserved() const { return _observed; }

private:
    struct Column
    {
        std::string name;
        int kind;
        bool indexed;
    };

    std::string _name;
    std::string _primaryKey = "UNSET";
    bool _autoincrement = false;
    bool _observed;
    std::vector<Column> _columns;
    std::vector<std::string> _uniqueGroups;
};
