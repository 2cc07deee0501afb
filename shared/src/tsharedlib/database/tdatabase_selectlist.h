#pragma once
#include "database/tdatabase.h"

#include <string>
#include <vector>

// What a select reads: the tables (the first one, then joined ones) with their
// columns, and the distinct and count flags.
class TDatabase::SelectList
{
public:
    struct TableDefn
    {
        bool leftJoin = false;
        std::string name;
        StringList columns;
        std::string onCondition;
        int firstPosition = 0;
    };

    explicit SelectList(const std::string& tableName);

    // Replaces the column list of a table; later positions are not moved.
    void setColumns(const StringList& columns, size_t tableIndex = 0);
    // Appends a column and answers its position in the result row.
    int addColumn(const std::string& column, size_t tableIndex = 0);
    void addJoin(bool leftJoin, const std::string& tableName, const StringList& columns,
                 const std::string& onCondition);

    int columnOffset(size_t tableIndex) const;
    const StringList& columnsOf(size_t tableIndex) const;
    const std::string& tableName(size_t tableIndex) const;
    size_t findTable(const std::string& name) const;
    size_t tableCount() const { return _tableDefns.size(); }

    void setDistinct(bool distinct) { _distinct = distinct; }
    void setCount(bool count) { _count = count; }
    bool isCount() const { return _count; }
    void setCountTable(size_t tableIndex) { _countTable = tableIndex; }

    // " SELECT " ... " FROM " <table> [" LEFT JOIN " ...]
    std::string text() const;

private:
    void checkIndex(size_t tableIndex) const;

    bool _distinct = false;
    bool _count = false;
    size_t _countTable = 0;
    std::vector<TableDefn> _tableDefns;
};
