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
        // Its columns read as NULL, without the join (a left join of a table
        // known to hold no row).
        bool readAsNull = false;
    };

    explicit SelectList(const std::string& tableName);

    // Replaces the column list of a table; later positions are not moved.
    void setColumns(const StringList& columns, size_t tableIndex = 0);
    // Appends a column and answers its position in the result row.
    int addColumn(const std::string& column, size_t tableIndex = 0);
    void addJoin(bool leftJoin, const std::string& tableName, const StringList& columns,
                 const std::string& onCondition);
    // Appends an expression after every table's columns, of no table, and
    // answers its position in the result row; the tables' columns keep
    // theirs. Added last: a column or join added after it would move it.
    int addTrailingExpression(const std::string& expression);
    // A left-joined table that holds no row gives each row NULL for each of
    // its columns: they are written as NULL and the join is left out. Only
    // for a table that nothing else of the statement names.
    void readAsNull(size_t tableIndex);

    int columnOffset(size_t tableIndex) const;
    const StringList& columnsOf(size_t tableIndex) const;
    const std::string& tableName(size_t tableIndex) const;
    const TableDefn& tableDefn(size_t tableIndex) const;
    size_t findTable(const std::string& name) const;
    // The index of the table of that name; false when the list has none.
    bool hasTable(const std::string& name, size_t& tableIndex) const;
    size_t tableCount() const { return _tableDefns.size(); }

    void setDistinct(bool distinct) { _distinct = distinct; }
    void setCount(bool count) { _count = count; }
    bool isCount() const { return _count; }
    void setCountTable(size_t tableIndex) { _countTable = tableIndex; }
    size_t countTable() const { return _countTable; }
    // The list a count under that condition needs: the first and the counted
    // table, the joined ones whose names the condition or a kept join's ON
    // holds. A left join nothing names only repeats its rows or fills them
    // with NULLs, which a distinct count of a kept column does not see. The
    // count stays a distinct count of the counted column.
    SelectList countList(const std::string& conditionText) const;
    // Whether the condition, the order or another table's ON names the
    // table, in any letter case.
    bool isNamedElsewhere(size_t tableIndex, const std::string& conditionText, const std::string& orderText) const;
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
    StringList _trailing;
};
