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
    // The list a count under that condition needs: the first and the counted
    // table, the joined ones whose names the condition or a kept join's ON
    // holds. A left join nothing names only repeats its rows or fills them
    // with NULLs, which a distinct count of a kept column does not see. The
    // count stays a distinct count of the counted column.
    SelectList countList(const std::string& conditionText) const;
    // For a count alone in its table of a column that holds no value twice
    // (its primary key): counting the values is counting the distinct ones,
    // without the distinct step's temporary tree.
    void setCountsUniqueColumn(bool unique) { _uniqueCount = unique; }

    // " SELECT " ... " FROM " <table> [" LEFT JOIN " ...]
    std::string text() const;

private:
    void checkIndex(size_t tableIndex) const;

    bool _distinct = false;
    bool _count = false;
    // A count of a list that had joins: distinct, also once alone.
    bool _joinedCount = false;
    bool _uniqueCount = false;
    size_t _countTable = 0;
    std::vector<TableDefn> _tableDefns;
};
