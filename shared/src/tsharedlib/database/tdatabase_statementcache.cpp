/*
 * Runs SQL texts on one SQLite connection and keeps their prepared statements in a map by text,
 * beside a queue of the same texts that decides which goes first when the map is full. run and
 * select both take a statement from prepared, bind the values to it, have it stepped and give it
 * back through release. A select whose kept statement is still on a row of an outer read goes
 * through selectApart, and selectOnce bypasses the map. Results are SQLite codes, SQLITE_OK on
 * success.
 */
#include "database/tdatabase_statementcache.h"

#include "database/tdatabase_resultset.h"

// A capacity of 0 counts as 1. Nothing is prepared here; a statement is prepared when its text
// first comes.
TDatabaseStatementCache::TDatabaseStatementCache(sqlite3* connection, size_t capacity)
    : _connection(connection), _capacity(capacity ? capacity : 1)
{
}

TDatabaseStatementCache::~TDatabaseStatementCache()
{
    clear();
}

// The map holds the raw pointers, so they are finalized before it is emptied. Both containers must
// be emptied together: prepared looks up texts of _order with at, which throws when the map lacks
// one.
void TDatabaseStatementCache::clear()
{
    for (auto& entry : _statements)
        sqlite3_finalize(entry.second);
    _statements.clear();
    _order.clear();
}

// Answers the kept statement of text, or prepares and keeps one. On failure it answers nullptr and
// code tells why. The statement stays the cache's: callers release it but must not finalize it.
sqlite3_stmt* TDatabaseStatementCache::prepared(const std::string& text, int& code)
{
    code = SQLITE_OK;
    auto found = _statements.find(text);
    // A hit leaves _order as it is, so age counts from the preparation, not from the last use.
    if (found != _statements.end())
        return found->second;
    if (!_connection) {
        code = SQLITE_MISUSE;
        return nullptr;
    }
    // With capacity 2 and A, B kept, a new C drops A; while A is busy, B goes instead. With both
    // busy nothing goes and the map grows to 3, so the capacity is no hard limit.
    if (_statements.size() >= _capacity) {
        // The oldest that no outer read is still stepping.
        auto text = _order.begin();
        while (text != _order.end() && sqlite3_stmt_busy(_statements.at(*text)))
            ++text;
        if (text != _order.end()) {
            auto oldest = _statements.find(*text);
            sqlite3_finalize(oldest->second);
            _statements.erase(oldest);
            _order.erase(text);
        }
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    code = sqlite3_prepare_v3(_connection, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                              &statement, &tail);
    if (code != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        if (code == SQLITE_OK)
            code = SQLITE_MISUSE; // an empty text
        return nullptr;
    }
    // One statement only: values meant for one must not reach a second.
    for (; tail && *tail; ++tail) {
        // "SELECT 1; " passes, while the second S in "SELECT 1; SELECT 2" ends in SQLITE_MISUSE. A
        // comment after the semicolon is refused as well.
        if (*tail != ' ' && *tail != '\n' && *tail != '\t' && *tail != '\r' && *tail != ';') {
            sqlite3_finalize(statement);
            code = SQLITE_MISUSE;
            return nullptr;
        }
    }
    // Kept only after the checks above, so a refused text takes no place.
    _statements.emplace(text, statement);
    _order.push_back(text);
    return statement;
}

int TDatabaseStatementCache::bind(sqlite3_stmt* statement, const std::vector<TDatabase::Value>& values)
{
    // The counts must match exactly: SQLite reads a parameter without a value as NULL and would
    // not complain.
    if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(statement))
        return SQLITE_RANGE;
    for (size_t i = 0; i < values.size(); ++i) {
        const TDatabase::Value& value = values[i];
        // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
        const int at = static_cast<int>(i) + 1;
        int code = SQLITE_OK;
        switch (value.kind()) {
        case TDatabase::Value::NUL:
            code = sqlite3_bind_null(statement, at);
            break;
        case TDatabase::Value::INTEGER:
            code = sqlite3_bind_int64(statement, at, value.integerValue());
            break;
        case TDatabase::Value::TEXT:
            code = sqlite3_bind_text64(statement, at, value.bytes().data(), value.bytes().size(), SQLITE_STATIC,
                                       SQLITE_UTF8);
            break;
        case TDatabase::Value::BLOB:
            code = sqlite3_bind_blob64(statement, at, value.bytes().data(), value.bytes().size(), SQLITE_STATIC);
            break;
        }
        if (code != SQLITE_OK)
            return code;
    }
    return SQLITE_OK;
}

int TDatabaseStatementCache::run(const std::string& text, const std::vector<TDatabase::Value>& values, int& rows)
{
    rows = 0;
    int code = SQLITE_OK;
    sqlite3_stmt* statement = prepared(text, code);
    if (!statement)
        return code;
    code = bind(statement, values);
    if (code == SQLITE_OK) {
        do
            code = sqlite3_step(statement);
        while (code == SQLITE_ROW);
    }
    // rows stays 0 unless the statement ran to its end.
    if (code == SQLITE_DONE) {
        code = SQLITE_OK;
        rows = sqlite3_changes(_connection);
    }
    // The result of sqlite3_reset is not needed: it would only repeat the error the step already
    // gave in code.
    release(statement);
    return code;
}

namespace {
// Releases a statement once its rows are read, also when their reader
// throws (a reader of rows handed out as they come): a statement left on a
// row would keep its read going.
class Released
{
public:
    // The function passed decides the end: release keeps a cached statement usable, finalize
    // destroys one made for a single run.
    Released(sqlite3_stmt* statement, void (*release)(sqlite3_stmt*)) : _statement(statement), _release(release) {}
    ~Released() { _release(_statement); }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

private:
    sqlite3_stmt* _statement;
    void (*_release)(sqlite3_stmt*);
};

void finalize(sqlite3_stmt* statement)
{
    sqlite3_finalize(statement);
}
}

void TDatabaseStatementCache::release(sqlite3_stmt* statement)
{
    // The values are the caller's (bound without a copy): nothing may keep
    // pointing at them once the call returns.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

int TDatabaseStatementCache::select(const std::string& text, const std::vector<TDatabase::Value>& values,
                                    TDatabase::ResultSet& result)
{
    // Cleared before anything can fail, so an error does not leave the rows of an earlier select.
    result.clear();
    int code = SQLITE_OK;
    sqlite3_stmt* statement = prepared(text, code);
    if (!statement)
        return code;
    // Its statement still on a row of an outer read (whose rows are
    // handed out as they come): a statement of its own for this one.
    if (sqlite3_stmt_busy(statement))
        return selectApart(text, values, result);
    // Made only after the busy test: its release resets the statement, which would end the outer
    // read.
    Released done(statement, release);
    code = bind(statement, values);
    if (code == SQLITE_OK)
        code = result.fill(statement);
    return code;
}

int TDatabaseStatementCache::selectApart(const std::string& text, const std::vector<TDatabase::Value>& values,
                                         TDatabase::ResultSet& result)
{
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(_connection, text.c_str(), static_cast<int>(text.size()), &statement, nullptr);
    // This also covers a failed prepare, as sqlite3_finalize does nothing with a null pointer.
    Released done(statement, finalize);
    if (code == SQLITE_OK && !statement)
        code = SQLITE_MISUSE;
    if (code == SQLITE_OK)
        code = bind(statement, values);
    if (code == SQLITE_OK)
        code = result.fill(statement);
    return code;
}

int TDatabaseStatementCache::selectOnce(const std::string& text, TDatabase::ResultSet& result)
{
    result.clear();
    if (!_connection)
        return SQLITE_MISUSE;
    sqlite3_stmt* statement = nullptr;
    // The tail is not asked for, so text after the first statement is ignored here, where prepared
    // checks it.
    int code = sqlite3_prepare_v2(_connection, text.c_str(), static_cast<int>(text.size()), &statement, nullptr);
    Released done(statement, finalize);
    if (code == SQLITE_OK && !statement)
        code = SQLITE_MISUSE; // an empty text
    if (code == SQLITE_OK)
        code = result.fill(statement);
    return code;
}
