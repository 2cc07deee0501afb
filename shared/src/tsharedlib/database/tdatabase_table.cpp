/*
 * Builds the SQL texts for one table and hands them to the database instance that runs them. The
 * static text functions only join strings, so names, conditions and values must arrive as valid
 * SQL; the methods add the table's name and pass on the instance's code. Values travel either
 * inside the text or, in insertValues, insertValueRows and deleteMatching, apart from it for "?"
 * marks. Counting goes through countRows, which turns a select list into a count for one call. The
 * schema may be null and is needed by create, while countCheckedCondition uses it only for a
 * shortcut.
 */
#include "database/tdatabase_table.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_tableschema.h"
#include "database/tdatabase_value.h"
#include "database/tdatabaseinstance.h"
#include "log/tassert.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace {
// The logger of the tables of that name. A table is made for a statement or
// two, often on every request: its logger is looked up here, without the
// logging library's lookup of a name, once it was made. The names are the
// program's own, few. Never freed: a table may log while the program ends.
TLoggerPtr loggerOfTable(const std::string& tableName)
{
    static std::mutex* const guard = new std::mutex;
    static auto* const made = new std::unordered_map<std::string, TLoggerPtr>;
    // One lock covers the lookup and the insert, since tables may be built on several threads and
    // an insert can rearrange the map. The logger pointer is copied into the return value before
    // the lock goes.
    std::lock_guard<std::mutex> hold(*guard);
    auto found = made->find(tableName);
    if (found == made->end())
        found = made->emplace(tableName, getLogger("Zorbel.RT.DB." + tableName)).first;
    return found->second;
}
}

TDatabase::Table::Table(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                        TDatabaseMgr::Connection connection)
    : _dbMgr(dbMgr), _dbName(dbName), _name(tableName), _schema(nullptr)
{
    // Checked first, because the lines below call through dbMgr. _schema may stay null afterwards;
    // _instance is what the statements run on.
    TASSERT(getLogger("Zorbel.RT.DB"), dbMgr);
    _schema = dbMgr->getSchema(dbName, tableName);
    _logger = loggerOfTable(tableName);
    _instance = dbMgr->getInstance(dbName, connection);
}

TDatabase::Table::~Table() = default;

const std::shared_ptr<TDatabaseMgr::DbConfig>& TDatabase::Table::driverConfig() const
{
    return _instance->driverConfig();
}

// Table "t", columns "a,b" and values "1,2" give " INSERT INTO t(a,b) VALUES (1,2);". With empty
// columns the list is left out, and SQL then expects a value for each column in table order.
std::string TDatabase::Table::insertText(const std::string& table, const std::string& columns,
                                         const std::string& values, bool replace)
{
    std::string text = replace ? " INSERT OR REPLACE INTO " : " INSERT INTO ";
    text += table;
    if (!columns.empty())
        text += "(" + columns + ")";
    text += " VALUES (" + values + ");";
    return text;
}

// Writes only what stands between the outer parentheses, which insertText adds. For count 2 and
// rows 3, marks is "?,?),(?,?),(?,?", which becomes VALUES (?,?),(?,?),(?,?). The values must then
// be bound row after row, six in all.
std::string TDatabase::Table::insertValuesText(const std::string& table, const std::string& columns, size_t count,
                                               bool replace, size_t rows)
{
    std::string marks;
    for (size_t row = 0; row < rows; ++row) {
        if (row)
            marks += "),(";
        for (size_t i = 0; i < count; ++i)
            marks += i ? ",?" : "?";
    }
    return insertText(table, columns, marks, replace);
}

// Gives one script with the transaction written into it, whereas insertRows hands over separate
// statements.
std::string TDatabase::Table::insertRowsText(const std::string& table, const std::string& columns,
                                             const std::vector<std::string>& rows, bool replace)
{
    std::string text = "BEGIN TRANSACTION;\n";
    for (const std::string& values : rows)
        text += insertText(table, columns, values, replace) + "\n";
    return text + "COMMIT;";
}

// An empty condition leaves out WHERE, so the statement deletes every row of the table. Callers
// that build conditions must not let one become empty by accident.
std::string TDatabase::Table::deleteText(const std::string& table, const std::string& condition)
{
    std::string text = "DELETE FROM " + table;
    if (!condition.empty())
        text += " WHERE " + condition + ";";
    return text;
}

// The condition must not be empty: WHERE is written in any case, and SQL rejects it with nothing
// behind it. To update all rows, pass a condition that is true for each.
std::string TDatabase::Table::updateText(const std::string& table, const std::string& condition,
                                         const std::string& setText)
{
    return " UPDATE " + table + " SET " + setText + " WHERE " + condition + ";";
}

// The value goes in as SQL text, so a string must already carry its quotes; an expression such as
// "n+1" works too.
std::string TDatabase::Table::updateColumnText(const std::string& table, const std::string& condition,
                                               const std::string& column, const std::string& value)
{
    return " UPDATE " + table + " SET " + column + "=" + value + " WHERE " + condition + ";";
}

std::vector<std::string> TDatabase::Table::createTexts(const TableSchema& schema)
{
    const std::string& key = schema.getPrimaryKey();
    StringList columns;
    schema.getColumnNames(columns);
    std::string definition;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i)
            definition += ",";
        // The type follows the name directly, so the blank between them has to come from sqlType.
        definition += columns[i] + schema.sqlType(columns[i]);
        // The key is declared within its own column, because SQLite accepts AUTOINCREMENT only
        // right after PRIMARY KEY in a column definition. A schema whose key matches no column
        // name gets no key here.
        if (columns[i] == key) {
            definition += " PRIMARY KEY ";
            if (schema.isAutoincrement())
                definition += " AUTOINCREMENT ";
        }
    }
    StringList groups;
    schema.getUniqueGroups(groups);
    // Unique groups come after the last column, as SQL wants table constraints behind all column
    // definitions. A group "a,b" adds ", UNIQUE (a,b)", which forbids the same pair twice but not
    // the same a.
    for (const std::string& group : groups.items())
        definition += ", UNIQUE (" + group + ")";

    std::vector<std::string> texts;
    // The table's text goes first, since the indexes can only be created on an existing table.
    texts.push_back("CREATE TABLE " + schema.getName() + "(" + definition + ");");
    StringList indexed;
    schema.getIndexedColumns(indexed);
    for (const std::string& column : indexed.items())
        texts.push_back("CREATE INDEX " + column + "IndexName ON " + schema.getName() + "(" + column + ");");
    return texts;
}

int TDatabase::Table::select(ResultSet& result, SelectList& list, Query& query)
{
    return _instance->select(result, list, query);
}

int TDatabase::Table::selectWhere(ResultSet& result, const std::string& columns,
                                  const std::string& condition)
{
    SelectList list(_name);
    // The joined text, such as "a,b", goes in as a single list entry, so the list's own column
    // positions do not count the columns in it.
    list.addColumn(columns);
    return _instance->select(result, list, Query(Condition(condition)));
}

int TDatabase::Table::insertOrReplace(const std::string& columns, const std::string& values)
{
    return insertRow(columns, values, true, false);
}

int TDatabase::Table::insert(const std::string& columns, const std::string& values, bool failureExpected)
{
    return insertRow(columns, values, false, failureExpected);
}

// The number of changed rows is dropped; callers get only the code. failureExpected is passed on
// to the instance unchanged.
int TDatabase::Table::insertRow(const std::string& columns, const std::string& values, bool replace,
                                bool failureExpected)
{
    int rows = 0;
    return _instance->execute(rows, insertText(_name, columns, values, replace), failureExpected);
}

int TDatabase::Table::insertRows(const std::string& columns, std::vector<std::string>& rows, bool replace)
{
    // Statement by statement, so that a failing row stops the batch and rolls
    // it back instead of being hidden by the rows after it.
    std::vector<std::string> statements;
    statements.reserve(rows.size());
    for (const std::string& values : rows)
        statements.push_back(insertText(_name, columns, values, replace));
    int changed = 0;
    return _instance->executeBatch(changed, statements);
}

int TDatabase::Table::insertValues(const std::string& columns, const ValueList& values, bool replace,
                                   bool failureExpected)
{
    int rows = 0;
    return _instance->execute(rows, insertValuesText(_name, columns, values.size(), replace), values.items(),
                              failureExpected);
}

int TDatabase::Table::insertValueRows(const std::string& columns, std::vector<ValueList>& rows, bool replace)
{
    // rows.front() below needs at least one row; an empty batch is a success with nothing run.
    if (rows.empty())
        return 0;
    int changed = 0;
    // The marks are counted from the first row alone, so every row must hold as many values as
    // that one, in the order of columns.
    return _instance->executeRows(changed, insertValuesText(_name, columns, rows.front().size(), replace), rows);
}

int TDatabase::Table::deleteWhere(const std::string& condition)
{
    int rows = 0;
    return _instance->execute(rows, deleteText(_name, condition));
}

int TDatabase::Table::deleteMatching(const Condition& condition)
{
    std::string text;
    std::vector<Value> values;
    // bound fills text and values only for a condition it can express with marks; otherwise the
    // condition's full text is run.
    if (!condition.bound(text, values))
        return deleteWhere(condition.text());
    int rows = 0;
    return _instance->execute(rows, deleteText(_name, text), values);
}

int TDatabase::Table::update(const std::string& condition, const std::string& setText)
{
    int rows = 0;
    return _instance->execute(rows, updateText(_name, condition, setText));
}

int TDatabase::Table::updateColumn(const std::string& condition, const std::string& column,
                                   const std::string& value)
{
    int rows = 0;
    return _instance->execute(rows, updateColumnText(_name, condition, column, value));
}

// Switches the caller's list to counting, selects, and reads the number from the first entry of
// the result. The list must be changeable, and its count flag is off afterwards, whatever it was
// before.
int TDatabase::Table::countRows(SelectList& list, const Condition& condition, int& value)
{
    value = 0;
    ResultSet result(driverConfig());
    Query query(condition);
    list.setCount(true);
    int code = select(result, list, query);
    // Switched back before the code is looked at, so a failed select does not leave the list
    // counting.
    list.setCount(false);
    // With code 0 but no row, this answers 0 and value stays 0.
    if (code != 0 || result.rowCount() == 0)
        return code;
    const char* entry = result.getEntry(0);
    value = entry ? std::atoi(entry) : 0;
    return 0;
}

// A failed select and a count of nothing both give 0; use countRows where the difference matters.
int TDatabase::Table::count(SelectList& list, const Condition& condition)
{
    int value = 0;
    countRows(list, condition, value);
    return value;
}

// Tries the shortened list first and falls back to the full one. If list has three tables and the
// condition names only the first, needed may hold one table, and 1 < 3 runs the short count. When
// nothing was dropped, as 1 < 1 for a single table, the full list is counted at once.
int TDatabase::Table::countCheckedCondition(const SelectList& list, const Condition& condition)
{
    // The unique shortcut below holds only for this table alone with its primary key as first
    // column: a join could repeat a key, and another column could repeat a value.
    SelectList needed = list.countList(condition.text());
    // Every table made from a schema declares its key PRIMARY KEY (unique).
    if (_schema && _schema->hasPrimaryKey() && needed.tableCount() == 1 && needed.tableName(0) == _name && !needed.columnsOf(0).empty() &&
        needed.columnsOf(0)[0] == _schema->getPrimaryKey())
        needed.setCountsUniqueColumn(true);
    int value = 0;
    if (needed.tableCount() < list.tableCount() && countRows(needed, condition, value) == 0)
        return value;
    // A copy, because count changes the list's flag and the caller's list is const.
    SelectList whole(list);
    return count(whole, condition);
}

int TDatabase::Table::countAll(const Condition& condition)
{
    SelectList list(_name);
    return count(list, condition);
}

int TDatabase::Table::createRaw(const std::string& definition)
{
    int rows = 0;
    return _instance->execute(rows, "CREATE TABLE " + _name + "(" + definition + ");");
}

int TDatabase::Table::createIndex(const std::string& indexName, const std::string& column)
{
    int rows = 0;
    return _instance->execute(rows, "CREATE INDEX " + indexName + " ON " + _name + "(" + column + ");");
}

// IF NOT EXISTS compares the name only: an index of that name with other columns or another
// condition stays as it is. To change an index, give it a new name or drop the old one first.
int TDatabase::Table::createIndexIfMissing(const std::string& indexName, const std::string& columns,
                                           const std::string& condition)
{
    std::string text = "CREATE INDEX IF NOT EXISTS " + indexName + " ON " + _name + "(" + columns + ")";
    // The condition belongs before the closing semicolon. Index "i" on table "t" with columns "a"
    // and condition "a>0" ends as "... i ON t(a) WHERE a>0;".
    if (!condition.empty())
        text += " WHERE " + condition;
    int rows = 0;
    return _instance->execute(rows, text + ";");
}

// Needs a registered schema, as createTexts reads it by reference; createRaw serves a table
// without one. The texts run in their given order, table before indexes.
void TDatabase::Table::create()
{
    TASSERT(_logger, _schema);
    std::vector<std::string> texts = createTexts(*_schema);
    int rows = 0;
    for (const std::string& text : texts)
        _instance->execute(rows, text);
}

bool TDatabase::Table::exists()
{
    // sqlite_master also lists indexes, views and triggers, so the type is tested along with the
    // name.
    std::string condition = std::string(" name ") + "=" + quote(_name) + " AND " + " type " + "=" + "'table'";
    SelectList list(" sqlite_master ");
    list.addColumn(" name ");
    ResultSet result(driverConfig());
    // A failed select answers false as well, so callers cannot tell it from a missing table.
    if (_instance->select(result, list, Query(Condition(condition))) != 0) {
        LOG4CXX_WARN(_logger, "TDatabaseInstance::_tableExists Unable to execute select\n");
        return false;
    }
    return result.rowCount() > 0;
}

void TDatabase::Table::createIfMissing()
{
    if (!exists())
        create();
}

// A missing table counts as success, so dropping twice is no error.
int TDatabase::Table::drop()
{
    if (!exists())
        return 0;
    int rows = 0;
    return _instance->execute(rows, "DROP TABLE " + _name);
}
