/*
 * Turns a plain table into one whose changes can be followed. The overridden writes add lastmod
 * and deleted to what the caller passes, run the base Table's statement and hand its code to
 * recorded, which on 0 logs the change through UpdateTimeTable and so moves the UI time stamp.
 * Reads through select and selectWhere hide soft-deleted rows, while selectSince and
 * selectSinceCounting keep them so that a reader learns of deletions. The hook that receives the
 * stamp moves is one for the whole process, guarded by a mutex.
 */
#include "database/tobservedtable.h"

#include "base/tuitimestamp.h"
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabaseinstance.h"
#include "database/tdatabase_value.h"

#include <mutex>

namespace {
// Guards g_hook, which one thread may replace while another is writing to a table.
std::mutex g_hookMutex;
TObservedTable::UITimestampHook g_hook = updateUITimestampFile;

std::string millis(const TTimestamp& time)
{
    return time.toString(TTimestamp::MILLISECONDS);
}

// Both columns hold integers. A quoted number beside them is converted
// again on every row the statement compares; a number is compared as it is,
// with the same outcome.
int64_t millisValue(const TTimestamp& time)
{
    // getTime counts in microseconds and the columns in milliseconds; the integer division drops
    // the rest, so 1700000000123456 becomes 1700000000123.
    return static_cast<int64_t>(time.getTime() / 1000);
}

TDatabase::Condition liveCondition(const std::string& table)
{
    // The table name is put before the column so that "deleted" stays unambiguous when a query
    // joins several observed tables.
    return TDatabase::Condition(table + ".deleted", TDatabase::NOT_EQUAL, int64_t(1));
}
}

TObservedTable::ObservedSchema::ObservedSchema(const std::string& tableName)
    : TDatabase::TableSchema(tableName, true)
{
    addColumn("lastmod", TDatabase::INTEGER);
    addColumn("deleted", TDatabase::INTEGER);
}

void TObservedTable::setUITimestampHook(const UITimestampHook& hook)
{
    std::lock_guard<std::mutex> hold(g_hookMutex);
    g_hook = hook;
}

void TObservedTable::moveUITimestamp(const TTimestamp& time)
{
    UITimestampHook hook;
    {
        std::lock_guard<std::mutex> hold(g_hookMutex);
        // The hook is copied under the lock and called after its release. A hook that itself calls
        // setUITimestampHook would otherwise block on the non-recursive mutex.
        hook = g_hook;
    }
    // An empty std::function throws when called, so setting an empty hook simply switches the
    // moves off.
    if (hook)
        hook(time);
}

TObservedTable::TObservedTable(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                               TDatabaseMgr::Connection connection)
    : TDatabase::Table(dbMgr, dbName, tableName, connection),
      _updateTimes(std::make_unique<UpdateTimeTable>(dbMgr, dbName, connection))
{
}

TObservedTable::~TObservedTable() = default;

std::string TObservedTable::nowMillis()
{
    return millis(TTimestamp());
}

// Every soft delete, insert and update here returns through this. Only the code 0 logs a change;
// the statement's own code goes back to the caller, and the outcome of the logging is not
// reported.
int TObservedTable::recorded(int code)
{
    if (code == 0)
        touch();
    return code;
}

int TObservedTable::select(TDatabase::ResultSet& result, TDatabase::SelectList& list, TDatabase::Query& query)
{
    // The caller's query keeps this condition after the call, so a query used twice carries it
    // twice, which leaves the selected rows the same.
    query.condition().andWith(liveCondition(_name));
    return TDatabase::Table::select(result, list, query);
}

int TObservedTable::selectWhere(TDatabase::ResultSet& result, const std::string& columns,
                                const std::string& condition)
{
    TDatabase::SelectList list(_name);
    list.addColumn(columns);
    TDatabase::Query query{TDatabase::Condition(condition)};
    query.condition().andWith(liveCondition(_name));
    // Goes straight to the base select, because the override would add the live condition again.
    return TDatabase::Table::select(result, list, query);
}

// Both flags of the caller are ignored. Replacing is needed because a soft-deleted row still
// occupies its key: inserting that key again must overwrite the marked row, which also brings it
// back as live.
int TObservedTable::insertRow(const std::string& columns, const std::string& values, bool,
                              bool failureExpected)
{
    std::string allColumns = columns.empty() ? columns : columns + ",lastmod,deleted";
    // The two values must follow the order of the names added above: columns "id,name" with values
    // "7,'x'" become "id,name,lastmod,deleted" with "7,'x',<now>,0".
    std::string allValues = values + "," + nowMillis() + ",0";
    int code = TDatabase::Table::insertRow(allColumns, allValues, true, false);
    return recorded(code);
}

int TObservedTable::insertRows(const std::string& columns, std::vector<std::string>& rows, bool)
{
    // The caller's strings are extended in place, so the same vector must not be passed a second
    // time. The time is taken anew for each row, so rows of one batch can differ in lastmod, while
    // the batch is logged as one change.
    for (std::string& values : rows)
        values += "," + nowMillis() + ",0";
    std::string allColumns = columns.empty() ? columns : columns + ",lastmod,deleted";
    return recorded(TDatabase::Table::insertRows(allColumns, rows, true));
}

int TObservedTable::insertValues(const std::string& columns, const TDatabase::ValueList& values, bool, bool)
{
    // The list comes in const, so the two values go onto a copy; their order must match the names
    // appended to the columns.
    TDatabase::ValueList all(values);
    all.addInt(TTimestamp().getTime() / 1000);
    all.addInt(0);
    std::string allColumns = columns.empty() ? columns : columns + ",lastmod,deleted";
    // As insertRow: a failure here is never an expected one.
    return recorded(TDatabase::Table::insertValues(allColumns, all, true, false));
}

int TObservedTable::insertValueRows(const std::string& columns, std::vector<TDatabase::ValueList>& rows, bool)
{
    for (TDatabase::ValueList& values : rows) {
        // Makes room for both added values at once, so that a list grows at most one time. As in
        // insertRows, the caller's lists themselves are changed.
        values.reserve(values.size() + 2);
        values.addInt(TTimestamp().getTime() / 1000);
        values.addInt(0);
    }
    std::string allColumns = columns.empty() ? columns : columns + ",lastmod,deleted";
    return recorded(TDatabase::Table::insertValueRows(allColumns, rows, true));
}

// Runs as an UPDATE, so the row stays readable for selectSince until purgeDeleted removes it.
int TObservedTable::deleteWhere(const std::string& condition)
{
    std::string setText;
    TDatabase::assignment(setText, "lastmod", nowMillis());
    TDatabase::assignment(setText, "deleted", "1");
    TDatabase::Condition live(condition);
    // Rows already marked are left out. Otherwise a repeated delete would renew their lastmod,
    // report them as changed again and put off their purge.
    live.andWith(TDatabase::Condition("deleted", TDatabase::NOT_EQUAL, "1"));
    // The base update is used because the override would append a second lastmod and log the
    // change twice.
    return recorded(TDatabase::Table::update(live.text(), setText));
}

int TObservedTable::deleteMatching(const TDatabase::Condition& condition)
{
    // Passing the text on to deleteWhere keeps this a soft delete too.
    return deleteWhere(condition.text());
}

// No live condition is added: a soft-deleted row that matches gets a new lastmod as well. setText
// must hold at least one assignment, because a comma is put after it in any case.
int TObservedTable::update(const std::string& condition, const std::string& setText)
{
    std::string stamp;
    TDatabase::assignment(stamp, "lastmod", nowMillis());
    return recorded(TDatabase::Table::update(condition, setText + "," + stamp));
}

int TObservedTable::updateColumn(const std::string& condition, const std::string& column,
                                 const std::string& value)
{
    std::string setText;
    TDatabase::assignment(setText, column, value);
    // Going through update brings the lastmod and the logging along.
    return update(condition, setText);
}

void TObservedTable::touch()
{
    // Taken after the statement, so never earlier than the lastmod it wrote.
    _updateTimes->touch(_name, TTimestamp());
}

TTimestamp TObservedTable::getUpdateTime()
{
    return _updateTimes->getTime(_name);
}

// The comparison is strict: with a time of 5000 ms, a row stamped 5000 is left out and one stamped
// 5001 is returned. The base select is called because the override would hide the deleted rows.
int TObservedTable::selectSince(const TTimestamp& time, TDatabase::ResultSet& result,
                                TDatabase::SelectList& list, TDatabase::Query& query)
{
    query.condition().andWith(TDatabase::Condition(_name + ".lastmod", TDatabase::GREATER, millisValue(time)));
    return TDatabase::Table::select(result, list, query);
}

int TObservedTable::selectSinceCounting(const TTimestamp& time, TDatabase::ResultSet& result,
                                        TDatabase::SelectList& list, TDatabase::Query& query, int deletedColumn,
                                        int countedColumn, bool unique)
{
    // Every row, whatever its time: the fill keeps the changed ones, as the
    // condition of selectSince would, and counts the live ones.
    list.addTrailingExpression(_name + ".lastmod");
    TDatabase::ResultSet::Census census;
    census.mark = millisValue(time);
    census.deletedColumn = deletedColumn;
    census.countedColumn = countedColumn;
    census.unique = unique;
    // Must come before the select, since the counting happens while the result is being filled.
    result.takeCensus(census);
    return TDatabase::Table::select(result, list, query);
}

// Needs the base deleteWhere, as the override would only mark the rows again. The purge is not
// logged as a change, and live rows stay however old they are.
int TObservedTable::purgeDeleted(const TTimestamp& time)
{
    TDatabase::Condition condition(_name + ".deleted", TDatabase::EQUAL, "1");
    condition.andWith(TDatabase::Condition(_name + ".lastmod", TDatabase::LESS, millis(time)));
    return TDatabase::Table::deleteWhere(condition.text());
}

const TObservedTable::UpdateTimeTable::Schema& TObservedTable::UpdateTimeTable::schema()
{
    // Built on the first call, which C++ makes thread-safe for a local static; later calls return
    // the same object.
    static const Schema instance;
    return instance;
}

TObservedTable::UpdateTimeTable::Schema::Schema() : TDatabase::TableSchema(kTableName, false)
{
    addColumn("TableName", TDatabase::TEXT);
    addColumn("Time", TDatabase::INTEGER);
    // With this key, the replacing insert in touch keeps one row per table instead of adding one
    // for each change.
    setPrimaryKey("TableName");
}

TObservedTable::UpdateTimeTable::UpdateTimeTable(TDatabaseMgr* dbMgr, const std::string& dbName,
                                                 TDatabaseMgr::Connection connection)
    : TDatabase::Table(dbMgr, dbName, kTableName, connection)
{
}

TObservedTable::UpdateTimeTable::~UpdateTimeTable() = default;

// This class derives from the plain Table, so its insert gets no lastmod and does not log itself,
// which would otherwise recurse without end.
int TObservedTable::UpdateTimeTable::touch(const std::string& tableName, const TTimestamp& time)
{
    // Bound: every row a bulk write adds touches its table through the same
    // prepared statement.
    TDatabase::ValueList values;
    values.addText(tableName);
    values.addInt(time.getTime() / 1000);
    int code = insertValues("TableName,Time", values, true, false);
    // Takes a fresh time rather than the one recorded, and runs even when the insert failed.
    moveUITimestamp(TTimestamp());
    return code;
}

TTimestamp TObservedTable::UpdateTimeTable::getTime(const std::string& tableName)
{
    TDatabase::ResultSet result(driverConfig());
    TDatabase::SelectList list(_name);
    list.addColumn("Time");
    // Bound: every ping asks, and the statement stays prepared.
    TDatabase::Query query{TDatabase::Condition("TableName", TDatabase::EQUAL, tableName)};
    // A failed select ends like a missing row, with the current time, so the caller can't tell the
    // two apart.
    if (select(result, list, query) == 0 && result.rowCount() > 0)
        return TTimestamp(result.getString(0), TTimestamp::MILLISECONDS);
    return TTimestamp();
}

std::map<std::string, TTimestamp> TObservedTable::UpdateTimeTable::getTimes()
{
    std::map<std::string, TTimestamp> times;
    TDatabase::ResultSet result(driverConfig());
    TDatabase::SelectList list(_name);
    list.addColumn("TableName");
    list.addColumn("Time");
    // Every ping asks, and mostly nothing was committed since the last one:
    // the rows are kept until the file says otherwise.
    if (instance()->selectKept(result, list.text()) != 0)
        return times;
    // The indexes follow the order of the addColumn calls: 0 is the name, 1 the time. After a
    // failed select the map is returned empty.
    for (int i = 0, rows = result.rowCount(); i != rows; ++i) {
        times[result.getString(0)] = TTimestamp(result.getString(1), TTimestamp::MILLISECONDS);
        result.nextRow();
    }
    return times;
}

bool TObservedTable::UpdateTimeTable::changedSince(const std::string& tableName, const TTimestamp& time)
{
    TDatabase::ResultSet result(driverConfig());
    TDatabase::SelectList list(_name);
    list.addColumn("Time");
    // Bound: the table and the time change from ping to ping, the statement not.
    TDatabase::Query query{TDatabase::Condition("TableName", TDatabase::EQUAL, tableName)};
    query.condition().andWith(TDatabase::Condition("Time", TDatabase::GREATER, millis(time)));
    // A table without a row counts as unchanged, and so does a failed select, whereas getTime
    // answers both with the current time.
    return select(result, list, query) == 0 && result.rowCount() > 0;
}

void TObservedTable::UpdateTimeTable::changedTables(const TTimestamp& time, std::vector<std::string>& tables)
{
    TDatabase::ResultSet result(driverConfig());
    TDatabase::Condition condition("Time", TDatabase::GREATER, millis(time));
    // On failure the caller's list stays as it was.
    if (selectWhere(result, "TableName", condition.text()) != 0)
        return;
    for (int i = 0, rows = result.rowCount(); i != rows; ++i) {
        std::string name = result.getString(0);
        bool known = false;
        // Looks through what the caller already had as well: a list holding "A" and rows "A" and
        // "B" give "A", "B".
        for (const std::string& table : tables)
            known = known || table == name;
        if (!known)
            tables.push_back(name);
        result.nextRow();
    }
}
