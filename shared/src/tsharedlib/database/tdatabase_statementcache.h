#pragma once
// The prepared statements of one connection, by their text: a statement run
// again with other bound values skips the parse. Not locked; its instance
// uses it under its own lock only.
#include "database/tdatabase_value.h"

#include <sqlite3.h>

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

class TDatabaseStatementCache
{
public:
    // connection must outlive the cache; the cache finalizes its statements
    // first (clear or destruction), as the connection cannot close before.
    explicit TDatabaseStatementCache(sqlite3* connection, size_t capacity = 64);
    ~TDatabaseStatementCache();
    TDatabaseStatementCache(const TDatabaseStatementCache&) = delete;
    TDatabaseStatementCache& operator=(const TDatabaseStatementCache&) = delete;

    // Runs text, one statement, with values bound to its "?" in order, to
    // its end; rows gets the rows it changed. SQLITE_OK or the engine's
    // code. A row a select statement gives is stepped over.
    int run(const std::string& text, const std::vector<TDatabase::Value>& values, int& rows);
    // Runs text, one select, with values bound, keeping its rows in result.
    int select(const std::string& text, const std::vector<TDatabase::Value>& values, TDatabase::ResultSet& result);
    // Runs the first statement of text, a select whose text changes from
    // call to call, without keeping its prepared form.
    int selectOnce(const std::string& text, TDatabase::ResultSet& result);
    // Finalizes every statement.
    void clear();
    size_t size() const { return _statements.size(); }

private:
    sqlite3_stmt* prepared(const std::string& text, int& code);
    static int bind(sqlite3_stmt* statement, const std::vector<TDatabase::Value>& values);
    // select with a statement prepared for this run only.
    int selectApart(const std::string& text, const std::vector<TDatabase::Value>& values,
                    TDatabase::ResultSet& result);
    // Leaves statement ready for its next run, keeping no pointer to values.
    static void release(sqlite3_stmt* statement);

    sqlite3* _connection;
    size_t _capacity;
    std::unordered_map<std::string, sqlite3_stmt*> _statements;
    // The texts, oldest first: the oldest goes when the cache is full.
    std::deque<std::string> _order;
};
