#include "database/txmldbentries.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_table.h"
#include "database/tdatabaseinstance.h"
#include "database/tdatabasemgr.h"
#include "database/txmldbadapter.h"
#include "xml/txmldoc.h"

TXMLDbEntries::TXMLDbEntries(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                             const std::string& recordTag, const std::string& listTag,
                             const TDatabase::Query& query, int mode)
    : TXMLStorage(listTag), _listTag(listTag), _recordTag(recordTag), _query(query), _mode(mode),
      _logger(getLogger("Zorbel.RT.XMLDB"))
{
    if (dbMgr)
        _table = dbMgr->getTable(dbName, tableName);
    _adapter = TXMLDbAdapter::getRegistry().getAdapter(dbName, tableName, recordTag);
}

TXMLDbEntries::~TXMLDbEntries() = default;

bool TXMLDbEntries::isValid() const
{
    return _table && _adapter;
}

bool TXMLDbEntries::read(TXMLDoc& message)
{
    message.reset(_listTag);
    if (!isValid())
        return true;
    TDatabase::SelectList list = _adapter->getFields();
    // A copy: the observed table extends the condition it is given.
    TDatabase::Query query(_query);
    TDatabase::ResultSet result(_table->driverConfig());
    _table->select(result, list, query);
    std::string listPath = "/" + _listTag;
    int index = 0;
    for (int i = 0, rows = result.rowCount(); i != rows; ++i) {
        if (_adapter->isNewRecord(message, listPath, list, result)) {
            message.addNode(listPath, _recordTag);
            ++index;
        }
        if (index >= 1)
            _adapter->readRow(message, listPath + "/" + _recordTag + "[" + std::to_string(index) + "]", list,
                              result);
        result.nextRow();
    }
    return true;
}

bool TXMLDbEntries::write(TXMLDoc& message)
{
    if (_mode == READ_ONLY)
        return true;
    if (!isValid())
        return false;
    std::string columns = _adapter->getWriteColumns();
    std::vector<std::string> rows;
    std::string items = "/" + _listTag + "/" + _recordTag;
    int n = message.count(items);
    // Every record is checked before any row is touched.
    for (int k = 1; k <= n; ++k) {
        TDatabase::StringList values;
        if (!_adapter->collectValues(message, items + "[" + std::to_string(k) + "]", values)) {
            LOG4CXX_WARN(_logger, "record " << k << " of " << _listTag << " has a value that cannot be stored");
            return false;
        }
        if (!values.empty())
            rows.push_back(values.join());
    }
    TDatabaseInstance::Transaction transaction(*_table->instance());
    if (!transaction.ok() || !writeRecords(message, columns, rows))
        return false;
    return transaction.commit() == 0;
}

bool TXMLDbEntries::writeRecords(TXMLDoc& message, const std::string& columns, std::vector<std::string>& rows)
{
    if (_mode == REPLACE) {
        if (_query.condition().empty())
            LOG4CXX_WARN(_logger, "not clearing all of " << _table->getName() << " before writing " << _listTag);
        else if (_table->deleteWhere(_query.condition().text()) != 0)
            return false;
    }
    std::string items = "/" + _listTag + "/" + _recordTag;
    int n = message.count(items);
    for (int k = 1; k <= n; ++k) {
        if (!_adapter->writeChildren(message, items + "[" + std::to_string(k) + "]"))
            return false;
    }
    if (rows.empty())
        return true;
    return _table->insertRows(columns, rows, true) == 0;
}

void TXMLDbEntries::remove()
{
    if (!isValid())
        return;
    if (_query.condition().empty()) {
        LOG4CXX_WARN(_logger, "not deleting every row of " << _table->getName());
        return;
    }
    _table->deleteWhere(_query.condition().text());
}

int TXMLDbEntries::count()
{
    if (!isValid())
        return 0;
    TDatabase::SelectList list = _adapter->getFields();
    return _table->count(list, _query.condition());
}

void TXMLDbEntries::setCondition(const std::string& condition)
{
    _query.condition() = condition;
}
