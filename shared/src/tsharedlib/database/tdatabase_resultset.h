#pragma once
#include "database/tdatabase.h"
#include "database/tdatabasemgr.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// The rows of one select, each value copied once into one text of the result
// set's own as the statement steps. Read sequentially: getEntry/getString
// fetch the first row when none is current, nextRow moves on. Only the
// current row's places are kept apart: a large select holds its values and
// little more.
class TDatabase::ResultSet
{
public:
    explicit ResultSet(const std::shared_ptr<TDatabaseMgr::DbConfig>& config);
    ~ResultSet();
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;

    // 0 when there are no results.
    int rowCount() const { return _rows; }
    int columnCount() const { return _columns; }
    void nextRow();
    // The raw text of a column of the current row; null when there is no row
    // or the value is NULL. An empty blob reads as NULL.
    const char* getEntry(int column)
    {
        if (_row < 0 || column < 0 || column >= _columns)
            return firstRowEntry(column);
        return _entries[static_cast<size_t>(column)];
    }
    // The entry as stored; "" for no entry.
    std::string getString(int column);

    // What a reader derives from these rows and keeps while it reads them;
    // freed with the result set.
    class ReaderData
    {
    public:
        virtual ~ReaderData() = default;
    };
    std::shared_ptr<ReaderData>& readerData() { return _readerData; }

    // Asked before a fill of the rows of an observed table of every time:
    // the statement's last column is the table's "lastmod", which the fill
    // reads instead of keeping. Only the rows changed after the mark are
    // kept (lastmod > mark, as SQLite compares them); of every row that is
    // live (deleted != 1 as SQLite compares, deleted being the column at
    // that position) the counted column's value counts, once each when not
    // unique (it may be on several rows), NULL not at all: what a count of
    // the live rows gives, without the count's own select.
    struct Census
    {
        int64_t mark = 0;
        int deletedColumn = -1;
        int countedColumn = -1;
        bool unique = false;
    };
    // For every fill from now on.
    void takeCensus(const Census& census);
    // The live values the last fill counted; -1 when it took no census.
    int censusCount() const { return _censusCount; }
    // Those values themselves, where they were not unique (else none).
    // Taken: the set is left empty.
    std::unordered_set<std::string> takeCensusValues() { return std::move(_censusValues); }

    // Asked before a fill, for every fill from now on: each row the fill
    // would keep becomes the current row in turn and is handed to visit
    // while the statement stands on it, and none is kept. Its entries hold
    // until visit returns; rowCount() counts the rows handed out so far.
    // Nothing is copied but the numbers' text (and a blob, to end it).
    using RowVisitor = std::function<void()>;
    void handRowsTo(RowVisitor visit);
    // Whether the last fill handed out a row: the rows are spent, a fill
    // that failed after them cannot be run again as if none had come.
    bool handedOutRows() const { return _handed > 0; }
    // Told by who hands the rows out: whether they are every record the
    // select's condition takes (else they may be few). A reader of what goes
    // with them may then read that all at once.
    void setReadsWholeTable(bool whole) { _wholeTable = whole; }
    bool readsWholeTable() const { return _wholeTable; }

    // For the instance that fills it: steps statement to its end, keeping
    // every row. SQLITE_OK, else the engine's code with no rows kept.
    int fill(sqlite3_stmt* statement);
    void clear();
    // Makes this set hold other's rows, with no row current.
    void copyRows(const ResultSet& other);

private:
    // getEntry where no row is current yet (it fetches the first) or the
    // column is out of range.
    const char* firstRowEntry(int column);
    // Appends the value's text; false when it could not be read.
    bool appendCell(sqlite3_value* cell);
    // Appends a value of size bytes, null for NULL.
    void appendValue(const char* value, size_t size);
    // Makes the statement's row the current one without keeping it; false
    // when a value could not be read.
    bool takeRow(const std::vector<sqlite3_value*>& cells, bool same, sqlite3_stmt* statement);
    // Room for more bytes after the _size written.
    void makeRoom(size_t more)
    {
        if (_capacity - _size < more)
            grow(more);
    }
    void grow(size_t more);

    int _columns = 0;
    int _rows = 0;
    // The current row, -1 for none; the row nextRow moves to.
    int _row = -1;
    int _next = 0;
    // Every value in row order (of rows handed out: only the current row's
    // numbers and blobs): its size + 1 (0 for NULL) in groups of
    // seven bits, low first, the high bit set on all but the last; then its
    // bytes and a NUL.
    // Grown by doubling, its room left unset (no fill that the values would
    // overwrite): _size bytes hold values. Grown in place where the
    // allocator can (a large block is moved by remapping its pages, not
    // copied).
    struct Free
    {
        void operator()(char* text) const { std::free(text); }
    };
    std::unique_ptr<char, Free> _text;
    size_t _size = 0;
    size_t _capacity = 0;
    // Where in _text the row nextRow moves to begins.
    size_t _nextAt = 0;
    // Per column of the current row: its text, null for NULL.
    std::vector<const char*> _entries;
    std::shared_ptr<ReaderData> _readerData;
    std::unique_ptr<Census> _census;
    int _censusCount = -1;
    std::unordered_set<std::string> _censusValues;
    RowVisitor _visit;
    // The rows the last fill handed out; kept by clear.
    int _handed = 0;
    bool _wholeTable = false;
    // Of the row handed out: its columns whose values were copied, with
    // where in _text each copy's mark begins.
    std::vector<std::pair<int, size_t>> _copied;
};
