#pragma once
// Reads the records of one observed table changed after a time, soft-deleted
// ones included, one document per record. The common ground of change sets
// and change lists.
//
// The table name and the condition of a change request come from the pages:
// an unknown or unobserved table leaves the reader invalid (an error to
// answer, not a broken invariant), and a condition from outside is admitted
// only through TDatabase::Condition::fromFilter.
#include "base/ttimestamp.h"
#include "database/tdatabase.h"
#include "database/tdatabasemgr.h"
#include "log/tloggerptr.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

class TObservedTable;
class TXMLDbAdapter;
class TXMLDoc;
namespace TSerialXML {
class Branch;
}

class TDbChangeReader
{
public:
    // deleted: the row's mark is not "0" (a NULL mark, which no live select
    // shows, counts as deleted); key: the main table's first column.
    using Visitor = std::function<void(bool deleted, const std::string& key, TXMLDoc& record)>;

    // Every read goes through the given connection of the database.
    TDbChangeReader(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                    const std::string& recordTag, const TLoggerPtr& logger,
                    TDatabaseMgr::Connection connection = TDatabaseMgr::Connection::Main);
    ~TDbChangeReader();
    TDbChangeReader(const TDbChangeReader&) = delete;
    TDbChangeReader& operator=(const TDbChangeReader&) = delete;

    // Whether the table is a registered observed table with an adapter.
    bool isValid() const { return _error.empty(); }
    // Why the reader is not valid; "" when it is.
    const std::string& error() const { return _error; }

    // A condition handed in from outside, checked against the main table's
    // schema. False with the reason in error when refused or not valid.
    bool checkFilter(const std::string& filter, TDatabase::Condition& out, std::string& error) const;

    // Visits every record changed after since that the condition selects, in
    // row order. Answers the select's code (0 also when nothing changed).
    int read(const TTimestamp& since, const TDatabase::Condition& condition, const std::string& orderBy,
             const Visitor& visit);

    // The record a row's entry takes, or null for none (a deleted row).
    using RecordVisitor = std::function<TSerialXML::Branch*(bool deleted, const std::string& key)>;
    // As read, for an adapter that reads records straight from their rows
    // (TXMLDbAdapter::readsRecord): no document per record; a record of
    // several rows takes them while the adapter continues it. The rows come
    // as readRows hands them out.
    int readRecords(const TTimestamp& since, const TDatabase::Condition& condition, const std::string& orderBy,
                    const RecordVisitor& visit);

    // The current row of each record, for an adapter that writes records
    // straight from their rows (TXMLDbAdapter::writesRecordJSON). Each row
    // is visited as the select steps onto it, none kept: a visit may read
    // the database (on this thread) but holds the connection meanwhile.
    // After the last one, end has the rows' result set, their reader data
    // still in it. A failure may come after some rows: the caller drops
    // what it made of them.
    using RowVisitor = std::function<void(bool deleted, const char* key, const TDatabase::SelectList& list,
                                          TDatabase::ResultSet& result)>;
    using RowsEnd = std::function<void(TDatabase::ResultSet& result)>;
    int readRows(const TTimestamp& since, const TDatabase::Condition& condition, const std::string& orderBy,
                 const RowVisitor& visit, const RowsEnd& end = nullptr);

    // While set, a read from the start of time (a mark of 0 or before) also
    // counts the live records the condition selects, what the table's count
    // of the adapter's fields gives, from the rows it reads, when those rows
    // are sure to hold them all: a count needs no select of its own then.
    void setCountingLive(bool counting) { _countingLive = counting; }
    // That count of the last read; -1 when it made none.
    int liveCount() const { return _liveCount; }
    // The values it counted, where each may be on several rows (else none):
    // the count of reads in parts is that of their union.
    const std::unordered_set<std::string>& liveValues() const { return _liveValues; }

    // From now on only the rows within range are read (a condition on the
    // columns of the read's list): the list and order stay those chosen for
    // the condition alone, so that reads of adjoining ranges give the rows
    // of one read in parts, in its order.
    void setKeyRange(const TDatabase::Condition& range) { _keyRange = range; }
    // The rows read before the record readRecords visits now.
    int rowsRead() const { return _rowsRead; }

    TObservedTable* table() const { return _observed; }
    const std::shared_ptr<TXMLDbAdapter>& adapter() const { return _adapter; }
    const std::string& tableName() const { return _tableName; }

private:
    // Reads the changed rows, given the positions of their mark and key
    // columns.
    using RowsReader = std::function<void(const TDatabase::SelectList& list, TDatabase::ResultSet& result,
                                          int deletedColumn, int keyColumn)>;
    // Selects the changed rows, each handed to handRow as it is read when
    // given (else they are kept), then hands the result to readRows; the
    // select's code.
    int select(const TTimestamp& since, const TDatabase::Condition& condition, const std::string& orderBy,
               const RowsReader& handRow, const RowsReader& readRows);
    static bool isDeleted(TDatabase::ResultSet& result, int deletedColumn);
    // Reads the columns of left-joined tables without rows as NULLs, without
    // their joins.
    void skipEmptyJoins(const TDatabase::SelectList& fields, TDatabase::SelectList& list,
                        const TDatabase::Condition& condition, const std::string& order);
    // Where the live records are counted in the rows of list: the table of
    // the counted column (its first), and whether each of its values is on
    // one row only; false when the rows of list may lack some that the
    // count of fields would see.
    bool liveCountPlan(const TDatabase::SelectList& fields, const TDatabase::SelectList& list,
                       const TDatabase::Condition& condition, size_t& counted, bool& unique) const;

    std::unique_ptr<TDatabase::Table> _table;
    TObservedTable* _observed = nullptr;
    std::shared_ptr<TXMLDbAdapter> _adapter;
    std::string _tableName;
    std::string _error;
    TLoggerPtr _logger;
    bool _countingLive = false;
    int _liveCount = -1;
    std::unordered_set<std::string> _liveValues;
    TDatabase::Condition _keyRange;
    int _rowsRead = 0;
    int _rowIndex = 0;
};
