/*
 * Moves a whole list of records between an XML document and the table rows a query selects.
 * Reading runs one select and feeds its rows in order to a cursor, or to the adapter's text
 * writer, and the adapter decides where one record ends and the next begins. Writing first
 * collects the values of every record, then changes rows and child rows inside one transaction.
 * The bound query decides which rows are read, counted, replaced or removed, and an empty
 * condition is refused wherever rows would be deleted.
 */
#include "database/txmldbentries.h"

#include "base/tstoprequest.h"
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_table.h"
#include "database/tdatabase_value.h"
#include "database/tdatabaseinstance.h"
#include "database/tdatabasemgr.h"
#include "database/txmldbadapter.h"
#include "xml/txmldoc.h"
#include "xml/txmlnodes.h"
#include "xml/txmlsimplepath.h"

#include <algorithm>

namespace {
// Found once: a record set is made per record's child list.
const TLoggerPtr& entriesLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.RT.XMLDB");
    return logger;
}
}

// With 256 rows per check the looks fall before rows 256, 512 and so on; row 0 is left out, so a
// result of up to 256 rows is read without any look.
bool TXMLDbEntries::stopAsked(int row)
{
    // Looked at now and then: a row costs far less than the look.
    return row % kRowsPerStopCheck == 0 && row != 0 && TStopRequest::current();
}

TXMLDbEntries::RecordCursor::RecordCursor(TXMLDbAdapter& adapter, TXMLDoc& records, const std::string& listPath,
                                          const std::string& recordTag)
    : _adapter(adapter), _records(records), _listPath(listPath), _recordTag(recordTag),
      _atElements(adapter.readsRowAt())
{
}

// One record may span several result rows: the adapter compares the row with the list so far, and
// a row that continues the last record only adds to it. Rows must therefore come in result order.
void TXMLDbEntries::RecordCursor::read(const TDatabase::SelectList& list, TDatabase::ResultSet& result)
{
    if (_adapter.isNewRecord(_records, _listPath, list, result)) {
        if (_atElements) {
            // The list element is resolved once and then kept, so the document must not be reset
            // while the cursor is in use.
            if (!_list)
                _list = _records.resolve(_listPath);
            _record = _list ? TXMLNodes::addElement(_list, _recordTag.c_str()) : nullptr;
        } else {
            _records.addNode(_listPath, _recordTag);
        }
        ++_index;
    }
    // Until a record has been added there is nothing to fill, so such a row is skipped. The index
    // counts from 1 as XML paths do: after the third record the path ends in "[3]".
    if (_index < 1)
        return;
    if (!_atElements)
        _adapter.readRow(_records, _listPath + "/" + _recordTag + "[" + std::to_string(_index) + "]", list, result);
    else if (_record)
        _adapter.readRowAt(_record, list, result);
}

TXMLDbEntries::TXMLDbEntries(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                             const std::string& recordTag, const std::string& listTag,
                             const TDatabase::Query& query, int mode)
    : TXMLStorage(listTag), _listTag(listTag), _recordTag(recordTag), _query(query), _mode(mode),
      _logger(entriesLogger())
{
    // Without a manager the table stays null; the object can still be built, and isValid() then
    // answers false.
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
    // The reset comes before the validity test, so an unusable set also hands back an empty list
    // instead of the caller's old content.
    message.reset(_listTag);
    if (!isValid())
        return true;
    TDatabase::SelectList list = _adapter->getFields();
    TDatabase::Query query = selectedQuery(list);
    TDatabase::ResultSet result(_table->driverConfig());
    _table->select(result, list, query);
    RecordCursor cursor(*_adapter, message, "/" + _listTag, _recordTag);
    for (int i = 0, rows = result.rowCount(); i != rows; ++i) {
        if (stopAsked(i)) {
            LOG4CXX_INFO(_logger, "reading " << _listTag << " stopped after " << i << " of " << rows << " rows");
            // The records read so far are thrown away, so that a partial list cannot be taken for
            // the full one.
            message.reset(_listTag);
            return false;
        }
        cursor.read(list, result);
        result.nextRow();
    }
    return true;
}

bool TXMLDbEntries::readElementText(std::string& out)
{
    // False leaves out untouched, so the caller can still fetch the list through read().
    if (!isValid() || !_adapter->writesRowText())
        return false;
    TDatabase::SelectList list = _adapter->getFields();
    TDatabase::Query query = selectedQuery(list);
    TDatabase::ResultSet result(_table->driverConfig());
    _table->select(result, list, query);
    const int rows = result.rowCount();
    if (rows <= 0) {
        out += "<" + _listTag + "/>";
        return true;
    }
    out += "<" + _listTag + ">";
    for (int i = 0; i != rows; ++i) {
        if (stopAsked(i)) {
            LOG4CXX_INFO(_logger, "writing " << _listTag << " stopped after " << i << " of " << rows << " rows");
            return true;
        }
        _adapter->writeRowText(out, list, result);
        result.nextRow();
    }
    out += "</" + _listTag + ">";
    return true;
}

TDatabase::Query TXMLDbEntries::selectedQuery(TDatabase::SelectList& list) const
{
    // A copy: the observed table extends the condition it is given.
    TDatabase::Query query(_query);
    // Every record in the read list's own order: the adapter may know a
    // cheaper select of the same rows.
    std::string order;
    // Only a query with neither condition nor order qualifies, since the adapter may then change
    // both the select list and the order. The select must use this same list afterwards, because
    // the rows are decoded by it.
    if (query.condition().empty() && query.getOrderBy().empty() && _adapter->wholeTableList(list, order))
        query.setOrderBy(order);
    return query;
}

// Splits the rows of a single select into one document per distinct key. The key columns are first
// turned into result positions; each row's key text then picks the document and the cursor that
// take the row.
void TXMLDbEntries::readGroups(const std::vector<std::string>& keyColumns, Groups& groups)
{
    groups.clear();
    if (!isValid())
        return;
    TDatabase::SelectList list = _adapter->getFields();
    std::vector<int> keyAt;
    const std::vector<std::string>& names = list.columnsOf(0).items();
    for (const std::string& column : keyColumns) {
        const auto found = std::find(names.begin(), names.end(), column);
        if (found == names.end()) {
            LOG4CXX_ERROR(_logger, "no column " << column << " to group " << _listTag << " by");
            return;
        }
        // The position is the main table's offset plus the place in its column list: with offset
        // 0, the third column is read at 2.
        keyAt.push_back(list.columnOffset(0) + static_cast<int>(found - names.begin()));
    }
    // The query is used as it stands, not through selectedQuery(), which may change the list that
    // the positions in keyAt were worked out from.
    TDatabase::Query query(_query);
    TDatabase::ResultSet result(_table->driverConfig());
    _table->select(result, list, query);
    // A cursor per list, which knows its last record.
    std::map<TXMLDoc*, RecordCursor> cursors;
    const std::string listPath = "/" + _listTag;
    std::vector<std::string> key(keyAt.size());
    for (int i = 0, rows = result.rowCount(); i != rows; ++i) {
        if (stopAsked(i)) {
            LOG4CXX_INFO(_logger, "grouping " << _listTag << " stopped after " << i << " of " << rows << " rows");
            groups.clear();
            return;
        }
        for (size_t k = 0; k < keyAt.size(); ++k)
            key[k] = result.getString(keyAt[k]);
        // Rows of different keys may alternate, because each document has its own cursor with its
        // own record count and last element.
        std::shared_ptr<TXMLDoc>& records = groups[key];
        if (!records)
            records = std::make_shared<TXMLDoc>(_listTag);
        auto cursor = cursors.find(records.get());
        // The cursor is built in place and refers to the document, which stays alive because
        // groups holds it for the whole loop.
        if (cursor == cursors.end())
            cursor = cursors.emplace(std::piecewise_construct, std::forward_as_tuple(records.get()),
                                     std::forward_as_tuple(*_adapter, *records, listPath, _recordTag))
                         .first;
        cursor->second.read(list, result);
        result.nextRow();
    }
}

bool TXMLDbEntries::write(TXMLDoc& message)
{
    // Read-only mode reports success without touching the table, and does so even when the set is
    // not valid.
    if (_mode == READ_ONLY)
        return true;
    if (!isValid())
        return false;
    const std::string path = "/" + _listTag + "/" + _recordTag;
    std::vector<xmlNodePtr> nodes;
    // The nodes stay in the message and are used directly; if the path cannot be selected this
    // way, the copying form below takes over.
    if (_adapter->readsInPlace() && TXMLSimplePath::select(message.doc(), path, nodes)) {
        return writeRecords(
            nodes.size(),
            [&](size_t k, TDatabase::ValueList& values) { return _adapter->collectRecordValues(nodes[k], values); },
            [&](size_t k) { return _adapter->writeRecordChildren(nodes[k]); });
    }
    // Each record in a document of its own, for an adapter that reads it
    // through paths: paths into a small document stay cheap however long the
    // list is.
    std::vector<std::shared_ptr<TXMLDoc>> records;
    message.getValues(path, records);
    const std::string recordPath = "/" + _recordTag;
    return writeRecords(
        records.size(),
        [&](size_t k, TDatabase::ValueList& values) {
            return _adapter->collectValues(*records[k], recordPath, values);
        },
        [&](size_t k) { return _adapter->writeChildren(*records[k], recordPath); });
}

// Both forms of write() end here and differ only in how record k is reached. Any failure after the
// transaction has begun returns before the commit.
bool TXMLDbEntries::writeRecords(size_t count, const std::function<bool(size_t, TDatabase::ValueList&)>& collect,
                                 const std::function<bool(size_t)>& writeChildren)
{
    std::vector<TDatabase::ValueList> rows;
    rows.reserve(count);
    // Every record is checked before any row is touched.
    for (size_t k = 0; k < count; ++k) {
        TDatabase::ValueList values;
        if (!collect(k, values)) {
            LOG4CXX_WARN(_logger, "record " << k + 1 << " of " << _listTag << " has a value that cannot be stored");
            return false;
        }
        // A record without values of its own adds no row, yet its child rows are still written
        // below; rows can thus be shorter than count and must not be indexed by k.
        if (!values.empty())
            rows.push_back(std::move(values));
    }
    TDatabaseInstance::Transaction transaction(*_table->instance());
    if (!transaction.ok())
        return false;
    // With an empty condition, replace mode deletes nothing and goes on like a merge. The delete
    // has to come before the insert, or it would take the new rows with it.
    if (_mode == REPLACE) {
        if (_query.condition().empty())
            LOG4CXX_WARN(_logger, "not clearing all of " << _table->getName() << " before writing " << _listTag);
        else if (_table->deleteMatching(_query.condition()) != 0)
            return false;
    }
    for (size_t k = 0; k < count; ++k) {
        if (!writeChildren(k))
            return false;
    }
    // An empty message in replace mode skips the insert but still commits, which leaves the
    // selected rows deleted.
    if (!rows.empty() && _table->insertValueRows(_adapter->getWriteColumns(), rows, true) != 0)
        return false;
    return transaction.commit() == 0;
}

void TXMLDbEntries::remove()
{
    if (!isValid())
        return;
    if (_query.condition().empty()) {
        LOG4CXX_WARN(_logger, "not deleting every row of " << _table->getName());
        return;
    }
    _table->deleteMatching(_query.condition());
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
    // Only the condition changes; the order-by text of the query stays.
    _query.condition() = condition;
}
