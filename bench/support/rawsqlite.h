#pragma once
// A plain sqlite3 database ("raw.db" in its own scratch folder) for the
// rounds that the store is measured against; open with its tables created.
#include "benchscratch.h"

#include <sqlite3.h>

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

    private:
        sqlite3_stmt* _statement = nullptr;
    };

    explicit RawSqlite(const char* createSql)
    {
        sqlite3_open((_scratch.path + "/raw.db").c_str(), &_db);
        exec(createSql);
    }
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
