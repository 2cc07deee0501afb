#pragma once
// A plain sqlite3 database ("raw.db" in its own scratch folder) for the
// rounds that the store is measured against; open with its tables created.
// Or an existing file, opened as it is.
#include "benchscratch.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

class RawSqlite
{
public:
    // A prepared statement; step() runs it once and readies it for the next
    // bindings.
    class Statement
    {
    public:
        Statement(RawSqlite& db, const char* sql) { sqlite3_prepare_v2(db._db, sql, -1, &_statement, nullptr); }
        ~Statement() { sqlite3_finalize(_statement); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        void bindText(int at, const std::string& text)
        {
            sqlite3_bind_text(_statement, at, text.c_str(), -1, SQLITE_TRANSIENT);
        }
        void bindInt(int at, int64_t value) { sqlite3_bind_int64(_statement, at, value); }
        void step()
        {
            sqlite3_step(_statement);
            sqlite3_reset(_statement);
        }
        // Steps to its end reading every column of every row as text, and
        // readies it for the next run; the values that were not NULL.
        size_t readAll()
        {
            size_t values = 0;
            const int columns = sqlite3_column_count(_statement);
            while (sqlite3_step(_statement) == SQLITE_ROW) {
                for (int i = 0; i < columns; ++i)
                    values += sqlite3_column_text(_statement, i) != nullptr;
            }
            sqlite3_reset(_statement);
            return values;
        }
        bool prepared() const { return _statement != nullptr; }

    private:
        sqlite3_stmt* _statement = nullptr;
    };

    explicit RawSqlite(const char* createSql)
    {
        sqlite3_open((_scratch.path + "/raw.db").c_str(), &_db);
        exec(createSql);
    }
    struct File
    {
        std::string path;
    };
    explicit RawSqlite(const File& file) { sqlite3_open(file.path.c_str(), &_db); }
    ~RawSqlite() { sqlite3_close(_db); }
    RawSqlite(const RawSqlite&) = delete;
    RawSqlite& operator=(const RawSqlite&) = delete;

    void exec(const char* sql, int (*callback)(void*, int, char**, char**) = nullptr, void* out = nullptr)
    {
        sqlite3_exec(_db, sql, callback, out, nullptr);
    }

private:
    BenchScratch _scratch;
    sqlite3* _db = nullptr;
};
