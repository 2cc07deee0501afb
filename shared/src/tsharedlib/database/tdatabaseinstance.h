#pragma once
// One open database file. While another connection keeps the database busy,
// a statement is tried again every TTimings::DatabaseBusyWait until
// TTimings::DatabaseBusyLimit has passed; then the busy code is returned.
// Its one connection is shared by every thread of the
// program: each statement, and each transaction as a whole, runs under the
// instance's lock, so no thread's statements land inside another's transaction.
#include "base/tlock.h"
#include "base/tlockguard.h"
#include "database/tdatabase.h"
#include "database/tdatabasemgr.h"
#include "database/tdatabase_statementcache.h"
#include "database/tdatabase_value.h"
#include "log/tloggerptr.h"

#include <apr_dbd.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TDatabaseInstance
{
public:
    // Returned by statements on an instance whose file is not open.
    static constexpr int NOT_OPEN = 14;

    class Transaction;

    // Opens "<directory>/<name>.db", making the directory when missing.
    TDatabaseInstance(const std::shared_ptr<TDatabaseMgr::DbConfig>& config, const std::string& name,
                      const std::string& directory);
    ~TDatabaseInstance();
    TDatabaseInstance(const TDatabaseInstance&) = delete;
    TDatabaseInstance& operator=(const TDatabaseInstance&) = delete;

    // Runs one modifying statement; rows gets the number of changed rows.
    // 0 on success, else the engine's code (logged at WARN when the failure
    // is expected, else at FATAL).
    int execute(int& rows, const std::string& statement, bool failureExpected = false);
    // Runs the statements in one transaction (or inside the caller's open
    // one), stopping at the first failure, whose code is returned after the
    // transaction was rolled back.
    int executeBatch(int& rows, const std::vector<std::string>& statements);
    // Runs one modifying statement with values bound to its "?" in order.
    // The prepared statement is kept for the next run of the same text, and
    // the values never enter the text, so they are neither parsed nor logged.
    int execute(int& rows, const std::string& statement, const std::vector<TDatabase::Value>& values,
                bool failureExpected = false);
    // Runs statement once per row of values in one transaction (or inside
    // the caller's open one), stopping at the first failure as executeBatch
    // does.
    int executeRows(int& rows, const std::string& statement, const std::vector<TDatabase::ValueList>& values);
    // Runs select list and query into result; 0 or the engine's code. A
    // condition made of column values runs bound (Condition::bound).
    int select(TDatabase::ResultSet& result, const TDatabase::SelectList& list,
               const TDatabase::Query& query);
    int select(TDatabase::ResultSet& result, const std::string& statement);
    // A select with values bound to its "?" in order; its prepared form is
    // kept for the next run of the same text.
    int select(TDatabase::ResultSet& result, const std::string& statement,
               const std::vector<TDatabase::Value>& values);
    // A select (nothing bound) whose rows are kept: while the file's change
    // counter shows that no connection or process has committed since they
    // were read, the kept rows are given again without a read transaction.
    // Inside an open transaction of this connection it reads as select.
    int selectKept(TDatabase::ResultSet& result, const std::string& statement);

    // The lock every statement and transaction of the connection runs under:
    // while it is held, none of them runs or starts.
    TLock& statementLock() { return _lock; }

    const std::string& getName() const { return _name; }
    const std::shared_ptr<TDatabaseMgr::DbConfig>& driverConfig() const { return _config; }
    apr_dbd_t* getHandle() const { return _handle; }
    bool isOpen() const { return _opened; }
    const std::string& getPath() const { return _path; }

private:
    bool isBusy(int code);
    // Runs run, a select into result, under the lock, again while busy.
    int selectWith(TDatabase::ResultSet& result, const std::string& statement, const std::function<int()>& run);
    void waitBusy();
    // The change counter of the file's header, read through the connection's
    // own file; false when it cannot be read or the file is in WAL mode,
    // where commits leave it alone.
    bool readChangeCounter(uint32_t& counter);
    // Runs run(i, rows changed) for i below count in one transaction (or
    // inside the caller's open one), stopping and rolling back at the first
    // failure, whose code is returned.
    int inTransaction(int& rows, size_t count, const std::function<int(size_t, int&)>& run);
    // Logs a failed statement and marks an open transaction failed unless the
    // failure was expected.
    void failed(int code, const std::string& statement, bool failureExpected);

    TLoggerPtr _logger;
    std::shared_ptr<TDatabaseMgr::DbConfig> _config;
    apr_pool_t* _pool = nullptr;
    apr_dbd_t* _handle = nullptr;
    std::string _name;
    std::string _path;
    bool _opened = false;
    TLock _lock{"TDatabaseInstanceMutex"};
    // Guarded by _lock; made with the connection, gone before it closes.
    std::unique_ptr<TDatabaseStatementCache> _statements;
    int _transactionDepth = 0;
    bool _transactionFailed = false;
    // selectKept's rows by statement, with the change counter of their read.
    // Guarded by _lock.
    struct KeptRows
    {
        uint32_t counter = 0;
        std::unique_ptr<TDatabase::ResultSet> rows;
    };
    std::unordered_map<std::string, KeptRows> _kept;
    // The connection's main file, once asked for. Guarded by _lock.
    sqlite3_file* _file = nullptr;
};

// One transaction on an instance, held for the object's life: the instance's
// lock is taken first, "BEGIN IMMEDIATE TRANSACTION;" runs for the outermost
// one; commit() commits, and an object destroyed without commit rolls back.
// Nested transactions join the outer one; a failed inner one makes the outer
// one roll back.
class TDatabaseInstance::Transaction
{
public:
    explicit Transaction(TDatabaseInstance& instance);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Whether the transaction could be begun.
    bool ok() const { return _code == 0; }
    int code() const { return _code; }
    // 0 when the work is committed (or, nested, left to the outer one).
    int commit();

private:
    void rollback();

    TDatabaseInstance& _instance;
    TLockGuard _hold;
    bool _outermost;
    bool _done = false;
    int _code = 0;
};
