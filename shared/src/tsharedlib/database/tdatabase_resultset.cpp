#include "database/tdatabase_resultset.h"

#include <algorithm>
#include <cstring>

TDatabase::ResultSet::ResultSet(const std::shared_ptr<TDatabaseMgr::DbConfig>&) {}

TDatabase::ResultSet::~ResultSet() = default;

void TDatabase::ResultSet::clear()
{
    _columns = 0;
    _rows = 0;
    _row = -1;
    _next = 0;
    _nextAt = 0;
    _filled = 0;
    _text.clear();
    _cells.clear();
    _readerData.reset();
}

void TDatabase::ResultSet::copyRows(const ResultSet& other)
{
    clear();
    _columns = other._columns;
    _rows = other._rows;
    _text = other._text;
}

namespace {
class ConnectionLock
{
public:
    explicit ConnectionLock(sqlite3_mutex* mutex) : _mutex(mutex) { sqlite3_mutex_enter(_mutex); }
    ~ConnectionLock() { sqlite3_mutex_leave(_mutex); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

private:
    sqlite3_mutex* _mutex;
};
}

int TDatabase::ResultSet::fill(sqlite3_stmt* statement)
{
    clear();
    _columns = sqlite3_column_count(statement);
    // Each step and column accessor locks the connection, which its
    // instance's lock already keeps to this thread. Held once across the
    // rows, as sqlite3_exec holds it, every such lock is a re-entry of the
    // holder (no atomic operation). Null without a connection lock: nothing.
    ConnectionLock held(sqlite3_db_mutex(sqlite3_db_handle(statement)));
    _filled = 0;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int i = 0; i < _columns; ++i) {
            // One accessor call per value.
            sqlite3_value* cell = sqlite3_column_value(statement, i);
            const int type = sqlite3_value_type(cell);
            const void* value = type == SQLITE_BLOB ? sqlite3_value_blob(cell)
                                                    : static_cast<const void*>(sqlite3_value_text(cell));
            if (!value) {
                // A value that is there but could not be read: out of memory.
                if (type != SQLITE_NULL && !(type == SQLITE_BLOB && sqlite3_value_bytes(cell) == 0)) {
                    clear();
                    return SQLITE_NOMEM;
                }
                appendValue(nullptr, 0);
                continue;
            }
            appendValue(static_cast<const char*>(value), static_cast<size_t>(sqlite3_value_bytes(cell)));
        }
        ++_rows;
    }
    _text.resize(_filled);
    if (code != SQLITE_DONE) {
        clear();
        return code;
    }
    return SQLITE_OK;
}

void TDatabase::ResultSet::appendValue(const char* value, size_t size)
{
    // The mark takes at most ten bytes; the text grows by doubling and is
    // cut to what was written once the rows are in.
    const size_t needed = value ? size + 11 : 1;
    if (_text.size() - _filled < needed)
        _text.resize(std::max(_text.size() * 2, _filled + needed));
    char* at = &_text[_filled];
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
    _filled = static_cast<size_t>(at - _text.data());
}

void TDatabase::ResultSet::nextRow()
{
    if (_next >= _rows) {
        _row = -1;
        return;
    }
    _row = _next++;
    _cells.resize(static_cast<size_t>(_columns));
    size_t at = _nextAt;
    for (size_t& cell : _cells) {
        size_t mark = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char byte = static_cast<unsigned char>(_text[at++]);
            mark |= static_cast<size_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                break;
        }
        cell = mark == 0 ? kNull : at + 1;
        if (mark != 0)
            at += mark;  // the bytes and their NUL
    }
    _nextAt = at;
}

const char* TDatabase::ResultSet::getEntry(int column)
{
    if (_row < 0)
        nextRow();
    if (_row < 0 || column < 0 || column >= _columns)
        return nullptr;
    const size_t cell = _cells[static_cast<size_t>(column)];
    return cell == kNull ? nullptr : _text.data() + cell - 1;
}

std::string TDatabase::ResultSet::getString(int column)
{
    const char* entry = getEntry(column);
    return entry ? std::string(entry) : std::string();
}
