/*
 * Collects the tables, columns, joins and trailing expressions of one select and writes them out
 * as SQL. The main table is at index 0 and joins follow in the order added; each table carries the
 * result position of its first column, so callers can find values in a row by number. Those
 * positions are worked out as parts are added, so trailing expressions belong after the last
 * column and join. For counting, a reduced copy drops the left joins that the condition does not
 * need.
 */
#include "database/tdatabase_selectlist.h"

#include "log/tassert.h"

#include <algorithm>
#include <cctype>

TDatabase::SelectList::SelectList(const std::string& tableName)
{
    TableDefn defn;
    defn.name = tableName;
    _tableDefns.push_back(defn);
}

void TDatabase::SelectList::checkIndex(size_t tableIndex) const
{
    TASSERT(getLogger("Zorbel.RT.DB"), tableIndex < _tableDefns.size());
}

// Leaves the first positions of later tables as they are, so a list of another length fits only
// while no table follows.
void TDatabase::SelectList::setColumns(const StringList& columns, size_t tableIndex)
{
    checkIndex(tableIndex);
    _tableDefns[tableIndex].columns = columns;
}

// Returns the new column's position in the result row and moves every later table up by one. With
// three columns in a main table at 0 and a join at 3, a column added to the main table gets 0 + 4
// - 1 = 3 and the join moves to 4.
int TDatabase::SelectList::addColumn(const std::string& column, size_t tableIndex)
{
    checkIndex(tableIndex);
    TableDefn& defn = _tableDefns[tableIndex];
    defn.columns.add(column);
    for (size_t i = tableIndex + 1; i < _tableDefns.size(); ++i)
        ++_tableDefns[i].firstPosition;
    return defn.firstPosition + int(defn.columns.size()) - 1;
}

void TDatabase::SelectList::addJoin(bool leftJoin, const std::string& tableName,
                                    const StringList& columns, const std::string& onCondition)
{
    // A reference into the vector: it must be read before the push_back below, which may move the
    // elements.
    const TableDefn& last = _tableDefns.back();
    TableDefn defn;
    defn.leftJoin = leftJoin;
    defn.name = tableName;
    defn.columns = columns;
    defn.onCondition = onCondition;
    defn.firstPosition = last.firstPosition + int(last.columns.size());
    _tableDefns.push_back(defn);
}

// The position returned is right only while no column or join is added afterwards, as neither
// corrects it. If the last table starts at 3 with two columns, the first expression is at 3 + 2 +
// 1 - 1 = 5.
int TDatabase::SelectList::addTrailingExpression(const std::string& expression)
{
    const TableDefn& last = _tableDefns.back();
    _trailing.add(expression);
    return last.firstPosition + int(last.columns.size()) + int(_trailing.size()) - 1;
}

int TDatabase::SelectList::columnOffset(size_t tableIndex) const
{
    checkIndex(tableIndex);
    return _tableDefns[tableIndex].firstPosition;
}

const TDatabase::StringList& TDatabase::SelectList::columnsOf(size_t tableIndex) const
{
    checkIndex(tableIndex);
    return _tableDefns[tableIndex].columns;
}

const std::string& TDatabase::SelectList::tableName(size_t tableIndex) const
{
    checkIndex(tableIndex);
    return _tableDefns[tableIndex].name;
}

const TDatabase::SelectList::TableDefn& TDatabase::SelectList::tableDefn(size_t tableIndex) const
{
    checkIndex(tableIndex);
    return _tableDefns[tableIndex];
}

// tableIndex is set only when the table is found.
bool TDatabase::SelectList::hasTable(const std::string& name, size_t& tableIndex) const
{
    for (size_t i = 0; i < _tableDefns.size(); ++i)
        if (_tableDefns[i].name == name) {
            tableIndex = i;
            return true;
        }
    return false;
}

size_t TDatabase::SelectList::findTable(const std::string& name) const
{
    for (size_t i = 0; i < _tableDefns.size(); ++i)
        if (_tableDefns[i].name == name)
            return i;
    TASSERT(getLogger("Zorbel.RT.DB"), 0);
    return 0;
}

namespace {
// Whether text holds name in any letter case, as SQL reads names; a value
// that happens to hold it keeps a table it did not need, never drops one.
bool mentions(const std::string& text, const std::string& name)
{
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    // An empty name would otherwise be found at the start of any text that is not empty.
    return !name.empty() && std::search(text.begin(), text.end(), name.begin(), name.end(), same) != text.end();
}
}

// A left join keeps every row of its left side, so one that nothing names cannot take rows from
// the count; other joins can and stay.
TDatabase::SelectList TDatabase::SelectList::countList(const std::string& conditionText) const
{
    std::vector<bool> kept(_tableDefns.size(), false);
    kept[0] = true;
    kept.at(_countTable) = true;
    for (size_t i = 1; i < _tableDefns.size(); ++i)
        kept[i] = kept[i] || !_tableDefns[i].leftJoin || mentions(conditionText, _tableDefns[i].name);
    // A kept join's ON may name another joined table; until nothing changes.
    for (bool grown = true; grown;) {
        // Each further pass needs a newly kept table, so this ends. If the condition names only
        // the table at 2, whose ON names the one at 1, the first pass keeps 1 and the second
        // follows the ON of 1.
        grown = false;
        for (size_t i = 1; i < _tableDefns.size(); ++i)
            for (size_t k = 1; kept[i] && k < _tableDefns.size(); ++k)
                if (!kept[k] && mentions(_tableDefns[i].onCondition, _tableDefns[k].name))
                    kept[k] = grown = true;
    }
    SelectList list(*this);
    list._tableDefns.clear();
    for (size_t i = 0; i < _tableDefns.size(); ++i) {
        if (!kept[i])
            continue;
        // Dropped tables shift the index: counting table 2 with table 1 dropped becomes counting
        // table 1.
        if (i == _countTable)
            list._countTable = list._tableDefns.size();
        list._tableDefns.push_back(_tableDefns[i]);
    }
    // Remembers that there were joins even if one table is left, so that text still counts the
    // column's values and not count(*), which would also count NULLs and repeats.
    list._joinedCount = _joinedCount || _tableDefns.size() > 1;
    return list;
}

// Only for a left join, whose columns may be NULL anyway. text then leaves the join out, so
// nothing else may name the table; isNamedElsewhere tells whether a condition, an order or another
// join does.
void TDatabase::SelectList::readAsNull(size_t tableIndex)
{
    checkIndex(tableIndex);
    TASSERT(getLogger("Zorbel.RT.DB"), tableIndex > 0 && _tableDefns[tableIndex].leftJoin);
    _tableDefns[tableIndex].readAsNull = true;
}

bool TDatabase::SelectList::isNamedElsewhere(size_t tableIndex, const std::string& conditionText,
                                             const std::string& orderText) const
{
    checkIndex(tableIndex);
    const std::string& name = _tableDefns[tableIndex].name;
    if (mentions(conditionText, name) || mentions(orderText, name))
        return true;
    // The table's own ON is passed over, as it goes away with the join.
    for (size_t i = 0; i < _tableDefns.size(); ++i)
        if (i != tableIndex && mentions(_tableDefns[i].onCondition, name))
            return true;
    return false;
}

std::string TDatabase::SelectList::text() const
{
    std::string text = " SELECT ";
    if (_distinct)
        text += " DISTINCT ";
    if (_count) {
        if (_tableDefns.size() == 1 && !_joinedCount) {
            text += " count(*) ";
        } else {
            const TableDefn& counted = _tableDefns.at(_countTable);
            std::string first = counted.columns.empty() ? std::string("*") : counted.columns[0];
            // A join can repeat a row, so DISTINCT is left out only when the values are marked
            // unique and a single table remains.
            const bool unique = _uniqueCount && _tableDefns.size() == 1 && !counted.columns.empty();
            text += (unique ? " count( " : " count( DISTINCT ") + counted.name + "." + first + " ) ";
        }
    } else if (!_tableDefns.front().columns.empty()) {
        if (_tableDefns.size() == 1) {
            text += _tableDefns.front().columns.join();
        } else {
            // Tables without columns are skipped, so the comma depends on whether anything was
            // written, not on the index.
            bool written = false;
            for (const TableDefn& defn : _tableDefns) {
                if (defn.columns.empty())
                    continue;
                if (written)
                    text += " ,";
                for (size_t i = 0; i < defn.columns.size(); ++i) {
                    if (i)
                        text += ",";
                    // One NULL per column holds the places of later tables: after two columns of
                    // the first table and one NULL, the third table's still start at 3.
                    text += defn.readAsNull ? "NULL" : defn.name + "." + defn.columns[i];
                }
                written = true;
            }
        }
    } else {
        text += " * ";
    }
    if (!_count)
        for (size_t i = 0; i < _trailing.size(); ++i)
            text += "," + _trailing[i];
    for (const TableDefn& defn : _tableDefns) {
        if (defn.readAsNull)
            continue;
        if (defn.leftJoin)
            text += " LEFT JOIN " + defn.name + " ON " + defn.onCondition + " ";
        else
            text += " FROM " + defn.name;
    }
    return text;
}
