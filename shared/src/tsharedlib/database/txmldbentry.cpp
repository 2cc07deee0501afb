/*
 * Binds one XML record to one table row and keeps the row's child rows in step with it. The row is
 * found by the explicit filter if there is one, otherwise by a condition built from the primary
 * key value and the column's type. Loading, saving, testing and removing all go through that
 * condition, and an empty one makes each of them stop without touching the table. Saving takes the
 * key value over from the record, so the entry afterwards stands for the record last given to it.
 */
#include "database/txmldbentry.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/tdatabase_value.h"
#include "database/tdatabaseinstance.h"
#include "database/tdatabasemgr.h"
#include "database/txmldbadapter.h"
#include "log/tsplitstring.h"
#include "xml/txmldoc.h"

#include <cstdlib>
#include <vector>

// The empty filter passed on here is what makes condition() build one from the key.
TXMLDbEntry::TXMLDbEntry(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                         const std::string& recordTag, const std::string& keyValue)
    : TXMLDbEntry(dbMgr, dbName, tableName, recordTag, TDatabase::Condition(), keyValue)
{
}

TXMLDbEntry::TXMLDbEntry(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                         const std::string& recordTag, const TDatabase::Condition& filter,
                         const std::string& keyValue)
    : TXMLStorage(dbName + "-" + tableName + "-" + recordTag), _recordTag(recordTag), _filter(filter),
      _keyValue(keyValue), _logger(getLogger("Zorbel.RT.XMLDB"))
{
    if (dbMgr)
        _table = dbMgr->getTable(dbName, tableName);
    _adapter = TXMLDbAdapter::getRegistry().getAdapter(dbName, tableName, recordTag);
    if (_adapter)
        _schema = &_adapter->getSchema(tableName);
}

TXMLDbEntry::~TXMLDbEntry() = default;

bool TXMLDbEntry::isValid() const
{
    return _table && _adapter && _schema;
}

TDatabase::Condition TXMLDbEntry::condition()
{
    // Without a schema the empty filter is returned, which callers treat as nothing to match.
    if (!_filter.empty() || !_schema)
        return _filter;
    const std::string& key = _schema->getPrimaryKey();
    switch (_schema->columnType(key)) {
    case TDatabase::TEXT:
    case TDatabase::ESCAPED_TEXT:
        return TDatabase::Condition(key, TDatabase::EQUAL, _keyValue);
    case TDatabase::INTEGER:
        // The text is read as a decimal number: "0042" matches 42, and text that does not start
        // with a number gives 0.
        return TDatabase::Condition(key, TDatabase::EQUAL, int64_t(std::strtoll(_keyValue.c_str(), nullptr, 10)));
    default:
        LOG4CXX_WARN(_logger, "unknown type when making filter string for field " << key);
        return TDatabase::Condition();
    }
}

bool TXMLDbEntry::load(TXMLDoc& message)
{
    TDatabase::Condition match = condition();
    if (!isValid() || match.empty())
        return false;
    TDatabase::SelectList list = _adapter->getFields();
    TDatabase::Query query{match};
    TDatabase::ResultSet result(_table->driverConfig());
    _table->select(result, list, query);
    int rows = result.rowCount();
    if (rows == 0) {
        LOG4CXX_WARN(_logger, "no match for primary key " << _keyValue << " on table " << _table->getName());
        return false;
    }
    // The reset waits until a row is known to exist, so a failed load keeps the caller's document.
    message.reset(_recordTag);
    std::string recordPath = "/" + _recordTag;
    // All rows are read into the same record path: further rows add to this one record and never
    // start another.
    for (int i = 0; i != rows; ++i) {
        _adapter->readRow(message, recordPath, list, result);
        result.nextRow();
    }
    return true;
}

bool TXMLDbEntry::save(TXMLDoc& message)
{
    if (!isValid())
        return false;
    std::string columns = _adapter->getWriteColumns();
    std::string recordPath = "/" + _recordTag;
    TDatabase::ValueList values;
    bool writable = _adapter->collectValues(message, recordPath, values);
    // This must come before filter() and exists() below, which build their condition from
    // _keyValue. An entry made for key 5 that is given a record with key 7 therefore looks for row
    // 7, unless an explicit filter was set. The key is taken over even when the record is then
    // refused.
    _keyValue = message.getValue(recordPath + "/" + _schema->getPrimaryKey());
    if (!writable) {
        LOG4CXX_WARN(_logger, "record " << _keyValue << " of " << _table->getName()
                                        << " has a value that cannot be stored");
        return false;
    }
    std::string condition = filter();
    if (condition.empty())
        return false;

    TDatabaseInstance::Transaction transaction(*_table->instance());
    // Child rows are written inside the transaction, so a later failure with the record's own row
    // returns before they are committed.
    if (!transaction.ok() || !_adapter->writeChildren(message, recordPath))
        return false;
    int code;
    if (exists()) {
        std::vector<std::string> names;
        splitString(columns, names, ",");
        std::string setText;
        // Column and value are paired by position, so collectValues() must deliver values in the
        // order of getWriteColumns().
        for (size_t i = 0; i < names.size() && i < values.size(); ++i)
            TDatabase::assignment(setText, names[i], values[i].literal());
        code = _table->update(condition, setText);
    } else {
        code = _table->insertValues(columns, values, true, false);
    }
    if (code != 0)
        return false;
    return transaction.commit() == 0;
}

bool TXMLDbEntry::exists()
{
    // Selecting the key column alone is enough, since only the number of rows matters. A failed
    // select also gives false.
    TDatabase::Condition match = condition();
    if (!isValid() || match.empty())
        return false;
    TDatabase::SelectList list(_table->getName());
    list.addColumn(_schema->getPrimaryKey());
    TDatabase::Query query(match);
    TDatabase::ResultSet result(_table->driverConfig());
    if (_table->select(result, list, query) != 0)
        return false;
    return result.rowCount() == 1;
}

void TXMLDbEntry::remove()
{
    std::string condition = filter();
    if (!isValid() || condition.empty()) {
        LOG4CXX_WARN(_logger, "nothing to remove for key " << _keyValue);
        return;
    }
    TDatabaseInstance::Transaction transaction(*_table->instance());
    if (!transaction.ok())
        return;
    // The row goes first; if that fails, the child rows are not touched. They are found by
    // _keyValue even when an explicit filter chose the row, so the two have to belong together.
    if (_table->deleteWhere(condition) != 0)
        return;
    _adapter->removeChildren(_keyValue);
    transaction.commit();
}
