/*
 * Keeps pending actions as table rows and turns those rows back into action objects. A save runs
 * in a transaction: the row under the older key form goes first, then an INSERT OR REPLACE writes
 * the row under the current key, and a failure on the way returns before the commit. Saving a
 * batch first looks up which old keys exist, so deletes run just for those. Checks, removals and
 * loads select by column conditions instead of the key. Loading ends in one query whose rows are
 * read by position, so its column list and makeAction must change together.
 */
#include "database/tpendingactiontable.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_value.h"
#include "database/tdatabaseinstance.h"
#include "database/txmldbadapter.h"
#include "log/tassert.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <unordered_set>

TPendingActionTable::Schema::Schema() : TDatabase::TableSchema(kTableName)
{
    addColumn("TblIdx", TDatabase::TEXT);
    addColumn("ActionType", TDatabase::INTEGER);
    addColumn("ItemId", TDatabase::TEXT);
    addColumn("RecordTime", TDatabase::TEXT);
    addColumn("Data", TDatabase::TEXT);
    // Saving leans on this key being unique: INSERT OR REPLACE replaces a row only on a key
    // conflict, and would otherwise add a second row for the same item and type.
    setPrimaryKey("TblIdx", false);
}

const TPendingActionTable::Schema& TPendingActionTable::schema()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const Schema instance;
    return instance;
}

TPendingActionTable::TPendingActionTable(const std::string& userId)
    : TPendingActionTable(TXMLDbAdapter::getRegistry().getDbMgr(), userId)
{
}

TPendingActionTable::TPendingActionTable(TDatabaseMgr* dbMgr, const std::string& userId)
    : TDatabase::Table(dbMgr, userId, kTableName)
{
}

TPendingActionTable::~TPendingActionTable() = default;

// An item id may itself hold "#": the digits after the last one are still the type, so "a#1" of
// type 2 gives "a#1#2" and the two parts stay distinguishable.
std::string TPendingActionTable::keyOf(const std::string& itemId, int type)
{
    return itemId + "#" + TDatabase::formatInt(type);
}

std::string TPendingActionTable::legacyKeyOf(const std::string& itemId, int type)
{
    return itemId + TDatabase::formatInt(type);
}

// The time stamp is part of the match, so once the same item and type is saved again with another
// time, the earlier action no longer matches the row. Data is not compared.
TDatabase::Condition TPendingActionTable::actionCondition(const TPendingAction& action)
{
    TDatabase::Condition condition("ActionType", TDatabase::EQUAL, action.getType());
    condition.andWith(TDatabase::Condition("ItemId", TDatabase::EQUAL, action.getItemId()));
    condition.andWith(TDatabase::Condition("RecordTime", TDatabase::EQUAL, action.getTimestamp()));
    return condition;
}

void TPendingActionTable::save(const TPendingAction& action)
{
    TDatabaseInstance::Transaction transaction(*_instance);
    // The steps run left to right and stop at the first failure. Leaving without a commit also
    // undoes the delete of the old-keyed row, so an action is not lost between delete and insert.
    if (!transaction.ok() || store(action, true) != 0 || transaction.commit() != 0)
        return; // logged by the instance
    LOG4CXX_DEBUG(_logger, "Saved pending action " << action);
}

void TPendingActionTable::saveAll(const std::vector<std::unique_ptr<TPendingAction>>& actions)
{
    TDatabaseInstance::Transaction transaction(*_instance);
    if (!transaction.ok())
        return;
    // Old-keyed rows are rare: their keys are looked up a few hundred at a
    // time, and only an action whose old key is there runs the delete.
    std::unordered_set<std::string> legacyKeys;
    if (findLegacyKeys(actions, legacyKeys) != 0)
        return;
    // An old-keyed row never has a new key, so its delete may go ahead of
    // all the inserts.
    if (!legacyKeys.empty())
        for (const std::unique_ptr<TPendingAction>& action : actions)
            if (legacyKeys.count(legacyKeyOf(action->getItemId(), action->getType())) > 0 &&
                deleteLegacyRow(*action) != 0)
                return; // logged by the instance; the transaction rolls back
    // Rows go in by list order, so when two actions share item and type, the later one replaces
    // the earlier.
    if (insertRows(actions) != 0)
        return;
    if (transaction.commit() != 0)
        return;
    // Logged after the commit, so that the log names no action whose row was rolled back.
    for (const std::unique_ptr<TPendingAction>& action : actions)
        LOG4CXX_DEBUG(_logger, "Saved pending action " << *action);
}

int TPendingActionTable::findLegacyKeys(const std::vector<std::unique_ptr<TPendingAction>>& actions,
                                        std::unordered_set<std::string>& found)
{
    // One statement text for every lookup: a short last round repeats a key.
    constexpr std::size_t kKeysPerLookup = 256;
    // The lowest and highest key are dereferenced below, which an empty list would not allow.
    if (actions.empty())
        return 0;
    std::vector<std::string> keys;
    keys.reserve(actions.size());
    for (const std::unique_ptr<TPendingAction>& action : actions)
        keys.push_back(legacyKeyOf(action->getItemId(), action->getType()));
    // A batch's keys mostly sit close together, and few rows, if any, lie
    // between the lowest and the highest: those rows are read and matched
    // here in one statement. Only a crowded range has its keys looked up.
    const auto [lowest, highest] = std::minmax_element(keys.begin(), keys.end());
    // The range covers the wanted keys only while the database orders text as std::string does,
    // byte by byte, which is SQLite's default collation.
    static const std::string range =
        std::string("SELECT TblIdx FROM ") + kTableName + " WHERE TblIdx BETWEEN ? AND ? LIMIT ?;";
    {
        TDatabase::ResultSet result(driverConfig());
        // Asks for one row more than the 256 accepted: 256 rows or fewer are the whole range,
        // while a 257th shows that the result may be cut off and the keys must be looked up by
        // name.
        const int code = _instance->select(
            result, range,
            {TDatabase::Value::text(*lowest), TDatabase::Value::text(*highest),
             TDatabase::Value::integer(static_cast<int64_t>(kKeysPerLookup) + 1)});
        if (code != 0)
            return code;
        if (result.rowCount() <= static_cast<int>(kKeysPerLookup)) {
            // The range also returns rows nobody asked for. Between the keys "a2" and "c2" lies a
            // row keyed "b#2", which is dropped here because it is not in the set.
            const std::unordered_set<std::string> wanted(keys.begin(), keys.end());
            for (int i = 0, n = result.rowCount(); i < n; ++i) {
                std::string key = result.getString(0);
                if (wanted.count(key) > 0)
                    found.insert(std::move(key));
                result.nextRow();
            }
            return 0;
        }
    }
    static const std::string select = [] {
        std::string text = std::string("SELECT TblIdx FROM ") + kTableName + " WHERE TblIdx IN (?";
        // Starts at 1 because the text already holds the first placeholder; 255 more make 256, the
        // number of values bound in each round.
        for (std::size_t i = 1; i < kKeysPerLookup; ++i)
            text += ",?";
        return text + ");";
    }();
    std::vector<TDatabase::Value> values;
    values.reserve(kKeysPerLookup);
    // With 600 keys the rounds take 256, 256 and 88 keys, and the last is filled up with 168
    // copies of its last key. A repeated key in an IN list adds no rows.
    for (std::size_t next = 0; next < keys.size();) {
        values.clear();
        for (; next < keys.size() && values.size() < kKeysPerLookup; ++next)
            values.push_back(TDatabase::Value::text(keys[next]));
        // There is at least one value to repeat, since the outer loop runs only while keys are
        // left.
        while (values.size() < kKeysPerLookup)
            values.push_back(values.back());
        TDatabase::ResultSet result(driverConfig());
        const int code = _instance->select(result, select, values);
        if (code != 0)
            return code;
        for (int i = 0, n = result.rowCount(); i < n; ++i) {
            found.insert(result.getString(0));
            result.nextRow();
        }
    }
    return 0;
}

// Delete and insert are separate statements, so the caller must hold the transaction that joins
// them.
int TPendingActionTable::store(const TPendingAction& action, bool mayHaveLegacyRow)
{
    if (mayHaveLegacyRow) {
        const int code = deleteLegacyRow(action);
        if (code != 0)
            return code;
    }
    std::vector<TDatabase::Value> values;
    values.reserve(kColumns);
    addRow(action, values);
    int rows = 0;
    return _instance->execute(rows, insertText(1), values);
}

// Take item "x1" of type 2, whose old key is "x12". If the row there belongs to item "x" of type
// 12, the column checks spare it. The number of deleted rows is not looked at, so finding none is
// no error here.
int TPendingActionTable::deleteLegacyRow(const TPendingAction& action)
{
    // The old-keyed row of this very item and type (checked by its columns,
    // since an old key may be shared) gives way in the same transaction.
    static const std::string legacyDelete =
        std::string("DELETE FROM ") + kTableName + " WHERE TblIdx=? AND ActionType=? AND ItemId=?;";
    const std::string& itemId = action.getItemId();
    int rows = 0;
    return _instance->execute(rows, legacyDelete,
                              {TDatabase::Value::text(legacyKeyOf(itemId, action.getType())),
                               TDatabase::Value::integer(action.getType()), TDatabase::Value::text(itemId)});
}

int TPendingActionTable::insertRows(const std::vector<std::unique_ptr<TPendingAction>>& actions)
{
    // Whole groups go through one statement each: what SQLite does per
    // statement (binding, its own journal, reset) is paid once per group.
    // The rest goes one row at a time, so that only two texts are prepared.
    static const std::string groupInsert = insertText(kRowsPerInsert);
    static const std::string rowInsert = insertText(1);
    std::vector<TDatabase::Value> values;
    values.reserve(kRowsPerInsert * kColumns);
    for (std::size_t next = 0; next < actions.size();) {
        // Of 130 actions, two groups of 64 go first and the last 2 go singly. The subtraction
        // cannot wrap, as next stays below the size inside the loop.
        const std::size_t count = actions.size() - next >= kRowsPerInsert ? kRowsPerInsert : 1;
        values.clear();
        for (std::size_t end = next + count; next < end; ++next)
            addRow(*actions[next], values);
        int rows = 0;
        const int code = _instance->execute(rows, count == 1 ? rowInsert : groupInsert, values);
        if (code != 0)
            return code;
    }
    return 0;
}

// The column names, kColumns and the order in which addRow appends values belong together; a new
// column has to be added in all three.
std::string TPendingActionTable::insertText(std::size_t rows)
{
    return TDatabase::Table::insertValuesText(kTableName, "TblIdx,ActionType,ItemId,RecordTime,Data", kColumns, true,
                                              rows);
}

// Values are bound by position, so they are appended in the column order of insertText. The key is
// built from the same id and type that fill the columns, which keeps the two in step.
void TPendingActionTable::addRow(const TPendingAction& action, std::vector<TDatabase::Value>& values)
{
    TASSERT(_logger, action.getType() != TPENDING_UNASSIGNED);
    TASSERT(_logger, action.getItemId() != "");
    const std::string& itemId = action.getItemId();
    values.push_back(TDatabase::Value::text(keyOf(itemId, action.getType())));
    values.push_back(TDatabase::Value::integer(action.getType()));
    values.push_back(TDatabase::Value::text(itemId));
    values.push_back(TDatabase::Value::text(action.getTimestamp()));
    values.push_back(TDatabase::Value::text(action.getData()));
}

bool TPendingActionTable::exists(const TPendingAction& action)
{
    TDatabase::ResultSet result(driverConfig());
    selectWhere(result, "RecordTime", actionCondition(action).text());
    return result.rowCount() > 0;
}

void TPendingActionTable::clear(const TPendingAction& action)
{
    TDatabase::Condition condition = actionCondition(action);
    TDatabase::ResultSet result(driverConfig());
    // Looked up first so that the log can tell a removal from an action whose row is gone or
    // carries another time.
    selectWhere(result, "RecordTime", condition.text());
    if (result.rowCount() > 0) {
        deleteWhere(condition.text());
        LOG4CXX_DEBUG(_logger, "Cleared pending action " << action);
    } else {
        LOG4CXX_DEBUG(_logger, "Pending Action/Timestamp not found.  Perhaps there is a newer one." << action);
    }
}

void TPendingActionTable::loadByGroup(int group, TPendingAction::List& actions)
{
    std::vector<int> types = TPendingAction::typesOfGroup(group);
    // Without types the condition would stay empty and no longer confine the load to the group.
    if (types.empty())
        return;
    TDatabase::Condition condition;
    for (int type : types)
        condition.orWith(TDatabase::Condition("ActionType", TDatabase::EQUAL, type).text());
    load(condition, actions);
}

void TPendingActionTable::loadByItemId(const std::string& itemId, TPendingAction::List& actions)
{
    load(TDatabase::Condition("ItemId", TDatabase::EQUAL, itemId), actions);
}

void TPendingActionTable::load(const TDatabase::Condition& condition, TPendingAction::List& actions)
{
    TDatabase::SelectList list(kTableName);
    // makeAction reads these by index: 0 is the type, 1 the item id, 2 the time and 3 the data.
    for (const char* column : {"ActionType", "ItemId", "RecordTime", "Data"})
        list.addColumn(column);
    // By type as replay order; within a type, oldest first.
    TDatabase::Query query(condition, "ActionType,RecordTime");
    TDatabase::ResultSet result(driverConfig());
    // A failed select leaves the caller's list as it was; otherwise the rows are appended after
    // whatever it already holds.
    if (select(result, list, query) != 0)
        return;
    for (int i = 0, n = result.rowCount(); i < n; ++i) {
        actions.push_back(makeAction(result));
        result.nextRow();
    }
}

// Reads the row the result set stands on and does not advance it; the loop in load does that.
std::shared_ptr<TPendingAction> TPendingActionTable::makeAction(TDatabase::ResultSet& row)
{
    const char* typeText = row.getEntry(0);
    // A null type column becomes 0, as std::atoi must not be given a null pointer.
    int type = typeText ? std::atoi(typeText) : 0;
    std::shared_ptr<TPendingActionFactory> factory = TPendingAction::factoryOf(type);
    TASSERT(_logger, factory);
    std::shared_ptr<TPendingAction> action = factory->create();
    action->init(type, _dbName, row.getString(1), row.getString(2), row.getString(3));
    return action;
}
