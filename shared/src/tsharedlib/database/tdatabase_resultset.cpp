#include "database/tdatabase_resultset.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

TDatabase::ResultSet::ResultSet(const std::shared_ptr<TDatabaseMgr::DbConfig>&) {}

TDatabase::ResultSet::~ResultSet() = default;

void TDatabase::ResultSet::clear()
{
    _columns = 0;
    _rows = 0;
    _row = -1;
    _next = 0;
    _nextAt = 0;
    _size = 0;
    _entries.clear();
    _readerData.reset();
    _censusCount = -1;
    _censusValues.clear();
}

void TDatabase::ResultSet::copyRows(const ResultSet& other)
{
    clear();
    _columns = other._columns;
    _rows = other._rows;
    makeRoom(other._size);
    if (other._size)
        std::memcpy(_text.get(), other._text.get(), other._size);
    _size = other._size;
}

namespace {
class ConnectionLock
{
public:
    explicit ConnectionLock(sqlite3_mutex* mutex) : _mutex(mutex) { sqlite3_mutex_enter(_mutex); }
    ~ConnectionLock() { sqlite3_mutex_leave(_mutex); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

    // Let go while it lives: for code that may take locks of its own.
    class Released
    {
    public:
        explicit Released(ConnectionLock& lock) : _lock(lock) { sqlite3_mutex_leave(_lock._mutex); }
        ~Released() { sqlite3_mutex_enter(_lock._mutex); }
        Released(const Released&) = delete;
        Released& operator=(const Released&) = delete;

    private:
        ConnectionLock& _lock;
    };

private:
    sqlite3_mutex* _mutex;
};
}

void TDatabase::ResultSet::grow(size_t more)
{
    const size_t capacity = std::max(_capacity * 2, _size + more);
    // Nothing kept (a set filled again): fresh room, nothing moved.
    if (_size == 0) {
        _text.reset();
        _capacity = 0;
    }
    char* grown = static_cast<char*>(std::realloc(_text.get(), capacity));
    if (!grown)
        throw std::bad_alloc();
    _text.release();
    _text.reset(grown);
    _capacity = capacity;
}

inline void TDatabase::ResultSet::appendValue(const char* value, size_t size)
{
    // The mark takes at most ten bytes.
    makeRoom(value ? size + 11 : 1);
    char* at = _text.get() + _size;
    size_t mark = value ? size + 1 : 0;
    while (mark >= 0x80) {
        *at++ = static_cast<char>(0x80 | (mark & 0x7f));
        mark >>= 7;
    }
    *at++ = static_cast<char>(mark);
    if (value) {
        std::memcpy(at, value, size);
        at += size;
        *at++ = '\0';
    }
    _size = static_cast<size_t>(at - _text.get());
}

// Inline in fill's loop over every value.
inline bool TDatabase::ResultSet::appendCell(sqlite3_value* cell)
{
    const int type = sqlite3_value_type(cell);
    if (type == SQLITE_NULL) {
        appendValue(nullptr, 0);
        return true;
    }
    if (type == SQLITE_INTEGER) {
        // The decimal text the engine would give, written without its
        // general formatting pass.
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, sqlite3_value_int64(cell)).ptr;
        appendValue(digits, static_cast<size_t>(end - digits));
        return true;
    }
    const void* value =
        type == SQLITE_BLOB ? sqlite3_value_blob(cell) : static_cast<const void*>(sqlite3_value_text(cell));
    if (!value) {
        // A value that is there but could not be read: out of memory.
        if (!(type == SQLITE_BLOB && sqlite3_value_bytes(cell) == 0))
            return false;
        appendValue(nullptr, 0);
        return true;
    }
    appendValue(static_cast<const char*>(value), static_cast<size_t>(sqlite3_value_bytes(cell)));
    return true;
}

void TDatabase::ResultSet::takeCensus(const Census& census)
{
    _census = std::make_unique<Census>(census);
}

void TDatabase::ResultSet::handRowsTo(RowVisitor visit)
{
    _visit = std::move(visit);
}

bool TDatabase::ResultSet::takeRow(const std::vector<sqlite3_value*>& cells, bool same, sqlite3_stmt* statement)
{
    // A text is read where the statement holds it, ended by a NUL; a number
    // is written out and a blob copied to be ended, both into the room of
    // kept values, which holds this row's only. Their places are set once
    // the row is in: the room may move as it grows.
    _size = 0;
    _entries.resize(static_cast<size_t>(_columns));
    _copied.clear();
    for (int i = 0; i < _columns; ++i) {
        sqlite3_value* cell = same ? cells[size_t(i)] : sqlite3_column_value(statement, i);
        const char*& entry = _entries[size_t(i)];
        entry = nullptr;
        switch (sqlite3_value_type(cell)) {
        case SQLITE_NULL:
            break;
        case SQLITE_INTEGER:
        case SQLITE_BLOB: {
            const size_t at = _size;
            if (!appendCell(cell))
                return false;
            // The mark before the bytes; a NULL (an empty blob) has one byte.
            if (_size - at > 1)
                _copied.emplace_back(i, at);
            break;
        }
        default:
            entry = reinterpret_cast<const char*>(sqlite3_value_text(cell));
            if (!entry)
                return false;
            break;
        }
    }
    for (const auto& [column, at] : _copied) {
        // Past the mark: every byte of it but the last has its high bit set.
        size_t bytes = at;
        while (static_cast<unsigned char>(_text.get()[bytes]) & 0x80)
            ++bytes;
        _entries[size_t(column)] = _text.get() + bytes + 1;
    }
    return true;
}

namespace {
// SQLite's comparisons of a value of an integer column with an integer: a
// NULL is neither greater nor different, a text or blob is greater than
// any number and so different from each.
bool isGreater(sqlite3_value* value, int64_t than)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
        return sqlite3_value_int64(value) > than;
    case SQLITE_FLOAT:
        return sqlite3_value_double(value) > static_cast<double>(than);
    default:
        return true;
    }
}

bool isDifferent(sqlite3_value* value, int64_t from)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
        return sqlite3_value_int64(value) != from;
    case SQLITE_FLOAT:
        return sqlite3_value_double(value) != static_cast<double>(from);
    default:
        return true;
    }
}
}

int TDatabase::ResultSet::fill(sqlite3_stmt* statement)
{
    const Census* census = _census.get();
    clear();
    _handed = 0;
    _columns = sqlite3_column_count(statement);
    // The census's lastmod is read, not kept.
    const int lastmod = census ? _columns - 1 : -1;
    if (census) {
        const bool placed = lastmod > 0 && census->deletedColumn >= 0 && census->deletedColumn < lastmod &&
                            census->countedColumn >= 0 && census->countedColumn < lastmod;
        if (!placed)
            return SQLITE_MISUSE;
        _columns = lastmod;
    }
    std::unordered_set<std::string> counted;
    int live = 0;
    // Each step and column accessor locks the connection, which its
    // instance's lock already keeps to this thread. Held once across the
    // rows, as sqlite3_exec holds it, every such lock is a re-entry of the
    // holder (no atomic operation). Null without a connection lock: nothing.
    ConnectionLock held(sqlite3_db_mutex(sqlite3_db_handle(statement)));
    // A row's values are the cells of the statement's result row, taken
    // anew by each step. The accessor is asked for each value of the first
    // row, then for the first value only of each row whose first value is
    // in the same cell as the first row's: its other values are in the same
    // cells too, read without one more lock each. A row from another place
    // (one part of a compound select) is asked for value by value.
    std::vector<sqlite3_value*> cells;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        if (_columns == 0) {
            ++_rows;
            continue;
        }
        sqlite3_value* first = sqlite3_column_value(statement, 0);
        if (cells.empty()) {
            cells.push_back(first);
            for (int i = 1; i < _columns + (census ? 1 : 0); ++i)
                cells.push_back(sqlite3_column_value(statement, i));
        }
        const bool same = first == cells[0];
        if (census) {
            const auto cell = [&](int i) { return same ? cells[size_t(i)] : sqlite3_column_value(statement, i); };
            if (isDifferent(cell(census->deletedColumn), 1)) {
                sqlite3_value* value = cell(census->countedColumn);
                if (sqlite3_value_type(value) != SQLITE_NULL) {
                    if (census->unique)
                        ++live;
                    else if (const unsigned char* text = sqlite3_value_text(value))
                        counted.emplace(reinterpret_cast<const char*>(text), size_t(sqlite3_value_bytes(value)));
                }
            }
            if (!isGreater(cell(lastmod), census->mark))
                continue;
        }
        if (_visit) {
            if (!takeRow(cells, same, statement)) {
                _handed = _rows;
                clear();
                return SQLITE_NOMEM;
            }
            _row = _rows++;
            {
                // A visitor may take other locks (a table's schema, its
                // records' own reads): never under the engine's, which a
                // holder of those takes when it opens a connection. The
                // instance's lock still keeps the connection to this thread,
                // and the row's values stay where they are until the next step.
                ConnectionLock::Released visiting(held);
                _visit();
            }
            continue;
        }
        for (int i = 0; i < _columns; ++i) {
            sqlite3_value* cell = i == 0 ? first : same ? cells[size_t(i)] : sqlite3_column_value(statement, i);
            if (!appendCell(cell)) {
                clear();
                return SQLITE_NOMEM;
            }
        }
        ++_rows;
    }
    if (_visit) {
        // The rows are spent: none is left to move to.
        _row = -1;
        _next = _rows;
        _size = 0;
    }
    _handed = _visit ? _rows : 0;
    if (code != SQLITE_DONE) {
        clear();
        return code;
    }
    if (census) {
        _censusCount = census->unique ? live : static_cast<int>(counted.size());
        _censusValues = std::move(counted);
    }
    return SQLITE_OK;
}

void TDatabase::ResultSet::nextRow()
{
    if (_next >= _rows) {
        _row = -1;
        return;
    }
    _row = _next++;
    _entries.resize(static_cast<size_t>(_columns));
    const char* text = _text.get();
    size_t at = _nextAt;
    for (const char*& entry : _entries) {
        size_t mark = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char byte = static_cast<unsigned char>(text[at++]);
            mark |= static_cast<size_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                break;
        }
        entry = mark == 0 ? nullptr : text + at;
        if (mark != 0)
            at += mark;  // the bytes and their NUL
    }
    _nextAt = at;
}

const char* TDatabase::ResultSet::firstRowEntry(int column)
{
    if (_row < 0)
        nextRow();
    if (_row < 0 || column < 0 || column >= _columns)
        return nullptr;
    return getEntry(column);
}

std::string TDatabase::ResultSet::getString(int column)
{
    const char* entry = getEntry(column);
    return entry ? std::string(entry) : std::string();
}
