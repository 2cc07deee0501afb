#include "database/tdbchangereader.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_table.h"
#include "database/tdatabaseinstance.h"
#include "database/tdatabasemgr.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "log/tlogtext.h"
#include "xml/txmldoc.h"

#include <vector>

TDbChangeReader::TDbChangeReader(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                                 const std::string& recordTag, const TLoggerPtr& logger,
                                 TDatabaseMgr::Connection connection)
    : _tableName(tableName), _logger(logger)
{
    // Only a registered schema gets this far: getTable answers null for any
    // other name, so a request can never name a table of its own making.
    if (dbMgr && TDatabaseMgr::isValidName(dbName) && dbMgr->getSchema(dbName, tableName))
        _table = dbMgr->getTable(dbName, tableName, connection);
    _observed = dynamic_cast<TObservedTable*>(_table.get());
    if (!_observed) {
        _error = "no observed table " + tableName;
        LOG4CXX_WARN(_logger, "Changes asked of " << tableName << ": not an observed table of " << dbName);
        return;
    }
    _adapter = TXMLDbAdapter::getRegistry().getAdapter(dbName, tableName, recordTag);
    if (!_adapter)
        _error = "no record mapping for " + tableName;
}

TDbChangeReader::~TDbChangeReader() = default;

bool TDbChangeReader::checkFilter(const std::string& filter, TDatabase::Condition& out, std::string& error) const
{
    if (!isValid()) {
        error = _error;
        return false;
    }
    return TDatabase::Condition::fromFilter(_adapter->getSchema(_tableName), filter, out, error);
}

int TDbChangeReader::select(const TTimestamp& since, const TDatabase::Condition& condition,
                            const std::string& orderBy, const RowsReader& handRow, const RowsReader& readRows)
{
    _liveCount = -1;
    _liveValues.clear();
    const TDatabase::SelectList fields = _adapter->getFields();
    TDatabase::SelectList list = fields;
    std::string order = orderBy;
    if (condition.empty() && orderBy.empty())
        _adapter->wholeTableList(list, order);
    TDatabase::ResultSet result(_table->driverConfig());
    size_t main = list.findTable(_adapter->getTableName());
    const int deletedColumn = list.addColumn("deleted", main);
    const int keyColumn = list.columnOffset(main);
    TDatabase::Query query(condition, order);
    // The range only narrows the rows of the list and order chosen above.
    if (!_keyRange.empty())
        query.condition().andWith(_keyRange);
    skipEmptyJoins(fields, list, query.condition(), order);
    // From the start of time nearly every row is a change: the rows of every
    // time, flagged, hold the changes and what the count would count.
    size_t counted = 0;
    bool unique = false;
    const bool counting = _countingLive && since.getTime() <= 0 && liveCountPlan(fields, list, condition, counted, unique);
    if (handRow) {
        result.handRowsTo([&] {
            _rowIndex = result.rowCount() - 1;
            handRow(list, result, deletedColumn, keyColumn);
        });
        // From the start of time: every record the condition selects.
        result.setReadsWholeTable(since.getTime() <= 0);
    }
    const int code = counting ? _observed->selectSinceCounting(since, result, list, query, deletedColumn,
                                                               list.columnOffset(counted), unique)
                              : _observed->selectSince(since, result, list, query);
    _rowsRead = 0;
    _rowIndex = 0;
    if (code != 0) {
        // The query's values are the user's data: whole only at DEBUG.
        LOG4CXX_ERROR(_logger, "Error selecting changes from " << _tableName << " "
                      << TLogText::withoutValues(query.text()));
        LOG4CXX_DEBUG(_logger, "the query: " << query.text());
        return code;
    }
    _liveCount = result.censusCount();
    _liveValues = result.takeCensusValues();
    if (readRows)
        readRows(list, result, deletedColumn, keyColumn);
    return 0;
}

void TDbChangeReader::skipEmptyJoins(const TDatabase::SelectList& fields, TDatabase::SelectList& list,
                                     const TDatabase::Condition& condition, const std::string& order)
{
    // A left join to a table without rows costs a look into it for every
    // row and gives NULLs; a table read is as good as empty once nothing
    // else of the statement names it. The main table and the counted one
    // keep their joins.
    const std::string conditionText = condition.text();
    const std::string& counted = fields.tableName(fields.countTable());
    for (size_t i = 1; i < list.tableCount(); ++i) {
        const TDatabase::SelectList::TableDefn& table = list.tableDefn(i);
        if (!table.leftJoin || table.name == _tableName || table.name == counted ||
            list.isNamedElsewhere(i, conditionText, order))
            continue;
        TDatabase::ResultSet probe(_table->driverConfig());
        if (_table->instance()->select(probe, "SELECT 1 FROM " + table.name + " LIMIT 1", {}) == 0 &&
            probe.rowCount() == 0)
            list.readAsNull(i);
    }
}

bool TDbChangeReader::liveCountPlan(const TDatabase::SelectList& fields, const TDatabase::SelectList& list,
                                    const TDatabase::Condition& condition, size_t& counted, bool& unique) const
{
    // The count's rows are those of its own joins under the condition; the
    // rows read are those of list's. Each row of the count is among them when
    // list starts with the same table, joins each table of the count as the
    // count does, and only left-joins the others, which repeat a row or fill
    // it with NULLs but never drop it: a distinct count of the same column
    // then counts the same values.
    const TDatabase::SelectList needed = fields.countList(condition.text());
    if (needed.columnsOf(needed.countTable()).empty() || list.tableName(0) != needed.tableName(0))
        return false;
    std::vector<bool> joined(list.tableCount(), false);
    for (size_t i = 0; i < needed.tableCount(); ++i) {
        size_t at = 0;
        if (!list.hasTable(needed.tableName(i), at))
            return false;
        const TDatabase::SelectList::TableDefn& theirs = needed.tableDefn(i);
        const TDatabase::SelectList::TableDefn& ours = list.tableDefn(at);
        if (ours.leftJoin != theirs.leftJoin || ours.onCondition != theirs.onCondition || ours.columns.empty() ||
            ours.columns[0] != theirs.columns[0])
            return false;
        joined[at] = true;
    }
    for (size_t i = 0; i < list.tableCount(); ++i)
        if (!joined[i] && !list.tableDefn(i).leftJoin)
            return false;
    const std::string& countedTable = needed.tableName(needed.countTable());
    list.hasTable(countedTable, counted);
    // Alone in its table, the primary key holds each value once.
    const TDatabase::TableSchema* schema = _table->getSchema();
    unique = list.tableCount() == 1 && countedTable == _tableName && schema && schema->hasPrimaryKey() &&
             needed.columnsOf(needed.countTable())[0] == schema->getPrimaryKey();
    return true;
}

bool TDbChangeReader::isDeleted(TDatabase::ResultSet& result, int deletedColumn)
{
    const char* mark = result.getEntry(deletedColumn);
    return !(mark && mark[0] == '0' && mark[1] == '\0');
}

int TDbChangeReader::read(const TTimestamp& since, const TDatabase::Condition& condition,
                          const std::string& orderBy, const Visitor& visit)
{
    return select(since, condition, orderBy, nullptr,
                  [&](const TDatabase::SelectList& list, TDatabase::ResultSet& result, int deletedColumn,
                      int keyColumn) {
                      const std::string& tag = _adapter->getRecordTag();
                      std::string recordPath = "/" + tag;
                      for (int i = 0, n = result.rowCount(); i < n;) {
                          bool deleted = isDeleted(result, deletedColumn);
                          std::string key = result.getString(keyColumn);
                          TXMLDoc record(tag);
                          do {
                              _adapter->readRow(record, recordPath, list, result);
                              result.nextRow();
                              ++i;
                          } while (i < n && !_adapter->isNewRecord(record, "", list, result));
                          // The mark was read along with the record's columns; it is no field.
                          while (record.count(recordPath + "/deleted") > 0)
                              record.remove(recordPath + "/deleted[1]");
                          visit(deleted, key, record);
                      }
                  });
}

int TDbChangeReader::readRecords(const TTimestamp& since, const TDatabase::Condition& condition,
                                 const std::string& orderBy, const RecordVisitor& visit)
{
    // A record's further rows follow its first, while the adapter continues it.
    bool open = false;
    std::string key;
    TSerialXML::Branch* record = nullptr;
    return readRows(since, condition, orderBy,
                    [&](bool deleted, const char* rowKey, const TDatabase::SelectList& list,
                        TDatabase::ResultSet& result) {
                        if (open && _adapter->continueRecord(record, key, list, result))
                            return;
                        open = true;
                        key = rowKey;
                        _rowsRead = _rowIndex;
                        record = visit(deleted, key);
                        if (record)
                            _adapter->readRecord(*record, list, result);
                    });
}

int TDbChangeReader::readRows(const TTimestamp& since, const TDatabase::Condition& condition,
                              const std::string& orderBy, const RowVisitor& visit, const RowsEnd& end)
{
    return select(
        since, condition, orderBy,
        [&](const TDatabase::SelectList& list, TDatabase::ResultSet& result, int deletedColumn, int keyColumn) {
            const char* key = result.getEntry(keyColumn);
            visit(isDeleted(result, deletedColumn), key ? key : "", list, result);
        },
        [&](const TDatabase::SelectList&, TDatabase::ResultSet& result, int, int) {
            if (end)
                end(result);
        });
}
