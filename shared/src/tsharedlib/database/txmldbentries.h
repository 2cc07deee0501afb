#pragma once
// A set of records bound to the rows a query selects: read as one list
// document, written back read-only, replacing the selected rows or merging
// into them.
#include "database/tdatabase.h"
#include "log/tloggerptr.h"
#include "xml/txmlstorage.h"

#include <libxml/tree.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TXMLDbAdapter;

class TXMLDbEntries : public TXMLStorage
{
public:
    enum Mode { READ_ONLY = 0, REPLACE = 1, MERGE = 2 };

    TXMLDbEntries(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                  const std::string& recordTag, const std::string& listTag, const TDatabase::Query& query,
                  int mode);
    ~TXMLDbEntries() override;

    // The list of the selected records; an empty list when the select fails.
    // False, with an empty list, when the calling thread's work is asked to
    // stop meanwhile (TStopRequest): a long read ends early.
    bool read(TXMLDoc& message) override;
    // The list read() gives, as text, for an adapter that writes its rows
    // as text; ends early (with what was written) when the calling thread's
    // work is asked to stop.
    bool readElementText(std::string& out) override;
    // The selected records as one list per value of the key columns (of the
    // main table), each the list read() gives for a query that adds
    // "column = value" for them: one select for many such reads.
    using Groups = std::map<std::vector<std::string>, std::shared_ptr<TXMLDoc>>;
    void readGroups(const std::vector<std::string>& keyColumns, Groups& groups);
    // Every record is checked before anything is changed; then, in one
    // transaction, the selected rows are removed (replace mode) and the
    // records with their child rows are inserted or replaced.
    bool write(TXMLDoc& message) override;
    bool exists() override { return isValid(); }
    // Deletes the selected rows (softly on an observed table). An empty
    // condition deletes nothing: a whole table is never cleared this way.
    void remove() override;
    bool isRowBacked() const override { return true; }

    // Whether the table and its adapter were found.
    bool isValid() const;
    // The rows the condition selects; live rows only on an observed table.
    int count();
    // Replaces the condition, taken unchanged: the program's own text only.
    void setCondition(const std::string& condition);
    const TDatabase::Query& getQuery() const { return _query; }

private:
    // Rows read between two looks at the stop request.
    static const int kRowsPerStopCheck = 256;

    // Reads rows into the records of one list document, row after row: each
    // row that begins a record adds one, and the adapter fills the last.
    // Keeps the last record's element for adapters that read into elements,
    // so a row costs the same however long the list already is.
    class RecordCursor
    {
    public:
        // All given must outlive the cursor.
        RecordCursor(TXMLDbAdapter& adapter, TXMLDoc& records, const std::string& listPath,
                     const std::string& recordTag);
        void read(const TDatabase::SelectList& list, TDatabase::ResultSet& result);

    private:
        TXMLDbAdapter& _adapter;
        TXMLDoc& _records;
        const std::string _listPath;
        const std::string& _recordTag;
        const bool _atElements;
        // In _records: the list element, found at the first record, and the last record.
        xmlNodePtr _list = nullptr;
        xmlNodePtr _record = nullptr;
        // Records added so far.
        int _index = 0;
    };

    // The query of the selected rows for the list (which it may change).
    TDatabase::Query selectedQuery(TDatabase::SelectList& list) const;
    // Whether reading is to stop before row (every kRowsPerStopCheck rows).
    static bool stopAsked(int row);

    // Checks every record (collect), then in one transaction removes the
    // selected rows (replace mode), writes each record's child rows and
    // inserts or replaces the records' rows.
    bool writeRecords(size_t count, const std::function<bool(size_t, TDatabase::ValueList&)>& collect,
                      const std::function<bool(size_t)>& writeChildren);

    std::unique_ptr<TDatabase::Table> _table;
    std::shared_ptr<TXMLDbAdapter> _adapter;
    std::string _listTag;
    std::string _recordTag;
    TDatabase::Query _query;
    int _mode;
    TLoggerPtr _logger;
};
