#include "database/tdatabaseinstance.h"

#include "base/taprinit.h"
#include "base/tcondition.h"
#include "base/tpath.h"
#include "base/ttimings.h"
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "log/tlogtext.h"

#include <apr_general.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const int kBusy = SQLITE_BUSY;

// Gives the file the mode 0600, creating it when asked; a link is left alone.
void makePrivate(const std::string& path, bool create)
{
    const int fd = ::open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                          0600);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0777) != 0600)
        ::fchmod(fd, 0600);
    ::close(fd);
}

// The database's path, or one of SQLite's files beside it, that is a link:
// "" when none is. SQLite would follow it to a file the user may not own.
std::string linkAmongFiles(const std::string& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        struct stat info;
        if (::lstat((path + suffix).c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return path + suffix;
    }
    return std::string();
}

// The rows are the user's own. SQLite gives the journal, WAL and shared-memory
// files the mode of the database file, so the file is made private before
// SQLite creates it; ones left by an older run are tightened.
void makeDatabasePrivate(const std::string& path)
{
    makePrivate(path, true);
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        makePrivate(path + suffix, false);
}

// A failed statement's values are the user's data (names, addresses,
// messages): the lines above DEBUG show the statement without them, this one
// shows it whole.
void logWholeStatement(const TLoggerPtr& logger, const std::string& statement)
{
    LOG4CXX_DEBUG(logger, "the statement: " << statement);
}
}

TDatabaseInstance::TDatabaseInstance(const std::shared_ptr<TDatabaseMgr::DbConfig>& config,
                                     const std::string& name, const std::string& directory)
    : _logger(getLogger("Zorbel.RT.DB")), _config(config), _name(name)
{
    TAprInit::ensure();
    _path = directory + "/" + name + ".db";
    if (!TDatabaseMgr::isValidName(name)) {
        LOG4CXX_FATAL(_logger, "Invalid database name " << name);
        return;
    }
    if (!_config || !_config->ready()) {
        LOG4CXX_FATAL(_logger, "No database driver to open " << _path);
        return;
    }
    if (apr_pool_create(&_pool, nullptr) != APR_SUCCESS) {
        _pool = nullptr;
        LOG4CXX_FATAL(_logger, "Failed to open " << _path);
        return;
    }
    TPath folder(directory);
    if (!folder.exists())
        folder.makeDirs();
    const std::string link = linkAmongFiles(_path);
    if (!link.empty()) {
        LOG4CXX_FATAL(_logger, "Failed to open " << _path << ": " << link << " is a link");
        return;
    }
    makeDatabasePrivate(_path);

    apr_status_t status = apr_dbd_open(_config->driver, _pool, _path.c_str(), &_handle);
    if (status == APR_SUCCESS && _handle) {
        LOG4CXX_DEBUG(_logger, "Opened " << _path << " OK: sqlite3");
        _opened = true;
        _statements = std::make_unique<TDatabaseStatementCache>(
            static_cast<sqlite3*>(apr_dbd_native_handle(_config->driver, _handle)));
    } else if (status == APR_EGENERAL) {
        LOG4CXX_FATAL(_logger, "Failed to open " << _path);
    } else {
        LOG4CXX_FATAL(_logger, "Internal error opening " << _path);
    }
    if (!_opened)
        _handle = nullptr;
}

TDatabaseInstance::~TDatabaseInstance()
{
    _kept.clear();
    _statements.reset();
    if (_opened)
        apr_dbd_close(_config->driver, _handle);
    if (_pool)
        apr_pool_destroy(_pool);
}

bool TDatabaseInstance::isBusy(int code)
{
    if (code == kBusy)
        return true;
    // The driver reports a select that stayed busy as a plain error.
    auto* db = static_cast<sqlite3*>(apr_dbd_native_handle(_config->driver, _handle));
    return db && sqlite3_errcode(db) == kBusy;
}

void TDatabaseInstance::waitBusy()
{
    TCondition().timedWait(TTimings::get(TTimings::DatabaseBusyWait));
}

int TDatabaseInstance::execute(int& rows, const std::string& statement, bool failureExpected)
{
    rows = 0;
    if (!_opened) {
        LOG4CXX_ERROR(_logger, "Database not open: " << _path << " Cmd=" << TLogText::withoutValues(statement));
        logWholeStatement(_logger, statement);
        return NOT_OPEN;
    }
    TLockGuard hold(_lock);
    apr_time_t giveUp = apr_time_now() + TTimings::get(TTimings::DatabaseBusyLimit);
    int code = apr_dbd_query(_config->driver, _handle, &rows, statement.c_str());
    while (code != 0 && isBusy(code) && apr_time_now() < giveUp) {
        waitBusy();
        code = apr_dbd_query(_config->driver, _handle, &rows, statement.c_str());
    }
    if (code != 0)
        failed(code, statement, failureExpected);
    else
        LOG4CXX_TRACE(_logger, "Table modify succeeded on " << rows << " rows " << statement);
    return code;
}

void TDatabaseInstance::failed(int code, const std::string& statement, bool failureExpected)
{
    const std::string shown = TLogText::withoutValues(statement);
    if (failureExpected)
        LOG4CXX_WARN(_logger, "Unable to modify table. Code=" << code << " Cmd=" << shown);
    else
        LOG4CXX_FATAL(_logger, "Unable to modify table. Code=" << code << " Cmd=" << shown);
    logWholeStatement(_logger, statement);
    // An expected failure leaves the transaction usable; any other one
    // makes the whole transaction roll back.
    if (_transactionDepth > 0 && !failureExpected)
        _transactionFailed = true;
}

int TDatabaseInstance::execute(int& rows, const std::string& statement, const std::vector<TDatabase::Value>& values,
                               bool failureExpected)
{
    rows = 0;
    if (!_opened || !_statements) {
        LOG4CXX_ERROR(_logger, "Database not open: " << _path << " Cmd=" << TLogText::withoutValues(statement));
        logWholeStatement(_logger, statement);
        return NOT_OPEN;
    }
    TLockGuard hold(_lock);
    apr_time_t giveUp = apr_time_now() + TTimings::get(TTimings::DatabaseBusyLimit);
    int code = _statements->run(statement, values, rows);
    while (code != 0 && isBusy(code) && apr_time_now() < giveUp) {
        waitBusy();
        code = _statements->run(statement, values, rows);
    }
    if (code != 0)
        failed(code, statement, failureExpected);
    else
        LOG4CXX_TRACE(_logger, "Table modify succeeded on " << rows << " rows " << statement);
    return code;
}

int TDatabaseInstance::inTransaction(int& rows, size_t count, const std::function<int(size_t, int&)>& run)
{
    rows = 0;
    Transaction transaction(*this);
    if (!transaction.ok())
        return transaction.code();
    for (size_t i = 0; i < count; ++i) {
        int changed = 0;
        int code = run(i, changed);
        if (code != 0)
            return code; // the transaction rolls back
        rows += changed;
    }
    return transaction.commit();
}

int TDatabaseInstance::executeRows(int& rows, const std::string& statement,
                                   const std::vector<TDatabase::ValueList>& values)
{
    return inTransaction(rows, values.size(),
                         [&](size_t i, int& changed) { return execute(changed, statement, values[i].items()); });
}

int TDatabaseInstance::executeBatch(int& rows, const std::vector<std::string>& statements)
{
    return inTransaction(rows, statements.size(),
                         [&](size_t i, int& changed) { return execute(changed, statements[i]); });
}

int TDatabaseInstance::select(TDatabase::ResultSet& result, const TDatabase::SelectList& list,
                              const TDatabase::Query& query)
{
    // A condition of column values is bound, so that its statement is parsed
    // once and not again for each value.
    std::string tail;
    std::vector<TDatabase::Value> values;
    if (query.bound(tail, values))
        return select(result, list.text() + " " + tail, values);
    return select(result, list.text() + " " + query.text());
}

int TDatabaseInstance::select(TDatabase::ResultSet& result, const std::string& statement)
{
    return selectWith(result, statement, [&] { return _statements->selectOnce(statement, result); });
}

int TDatabaseInstance::select(TDatabase::ResultSet& result, const std::string& statement,
                              const std::vector<TDatabase::Value>& values)
{
    return selectWith(result, statement, [&] { return _statements->select(statement, values, result); });
}

int TDatabaseInstance::selectKept(TDatabase::ResultSet& result, const std::string& statement)
{
    const std::vector<TDatabase::Value> none;
    if (!_opened || !_statements)
        return select(result, statement, none);
    TLockGuard hold(_lock);
    // Inside this connection's own transaction its writes are not counted
    // in the file yet.
    if (!sqlite3_get_autocommit(static_cast<sqlite3*>(apr_dbd_native_handle(_config->driver, _handle))))
        return select(result, statement, none);
    uint32_t counter = 0;
    const auto kept = _kept.find(statement);
    if (kept != _kept.end() && readChangeCounter(counter) && counter == kept->second.counter) {
        result.copyRows(*kept->second.rows);
        return 0;
    }
    // The rows and the counter come from one read transaction: while it holds
    // the file's read lock nobody can commit, so the counter is the rows' own.
    int rows = 0;
    if (execute(rows, "BEGIN;") != 0)
        return select(result, statement, none);
    const int code = select(result, statement, none);
    bool counted = code == 0 && readChangeCounter(counter);
    if (execute(rows, "COMMIT;") != 0) {
        execute(rows, "ROLLBACK;");
        counted = false;
    }
    if (!counted) {
        _kept.erase(statement);
        return code;
    }
    KeptRows& entry = _kept[statement];
    if (!entry.rows)
        entry.rows = std::make_unique<TDatabase::ResultSet>(_config);
    entry.rows->copyRows(result);
    entry.counter = counter;
    return code;
}

bool TDatabaseInstance::readChangeCounter(uint32_t& counter)
{
    // The connection's file stays the same while it is open: asked for once.
    if (!_file) {
        auto* db = static_cast<sqlite3*>(apr_dbd_native_handle(_config->driver, _handle));
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &_file) != SQLITE_OK)
            _file = nullptr;
    }
    sqlite3_file* file = _file;
    if (!file || !file->pMethods)
        return false;
    // Header bytes 18 and 19 are the format's write and read versions (2 in
    // WAL mode); bytes 24 to 27 the counter that every commit moves outside
    // WAL mode, whichever connection or process makes it.
    unsigned char header[10];
    if (file->pMethods->xRead(file, header, sizeof header, 18) != SQLITE_OK || header[0] != 1 || header[1] != 1)
        return false;
    counter = static_cast<uint32_t>(header[6]) << 24 | static_cast<uint32_t>(header[7]) << 16 |
              static_cast<uint32_t>(header[8]) << 8 | static_cast<uint32_t>(header[9]);
    return true;
}

int TDatabaseInstance::selectWith(TDatabase::ResultSet& result, const std::string& statement,
                                  const std::function<int()>& run)
{
    result.clear();
    if (!_opened || !_statements) {
        LOG4CXX_ERROR(_logger, "Database not open: " << _path << " Cmd=" << TLogText::withoutValues(statement));
        logWholeStatement(_logger, statement);
        return NOT_OPEN;
    }
    TLockGuard hold(_lock);
    apr_time_t giveUp = apr_time_now() + TTimings::get(TTimings::DatabaseBusyLimit);
    int code = run();
    // Rows handed out as they were read cannot be taken back: a read that
    // failed after them is not run again.
    while (code != 0 && isBusy(code) && !result.handedOutRows() && apr_time_now() < giveUp) {
        waitBusy();
        code = run();
    }
    if (code != 0) {
        result.clear();
        LOG4CXX_WARN(_logger, "SELECT returned error -- " << code << TLogText::withoutValues(statement));
        logWholeStatement(_logger, statement);
    } else {
        LOG4CXX_TRACE(_logger, "SELECT called -- " << result.rowCount() << " tuples " << statement);
    }
    return code;
}

TDatabaseInstance::Transaction::Transaction(TDatabaseInstance& instance)
    : _instance(instance), _hold(instance._lock), _outermost(instance._transactionDepth == 0)
{
    if (_outermost) {
        int rows = 0;
        _code = _instance.execute(rows, "BEGIN IMMEDIATE TRANSACTION;");
        if (_code != 0) {
            _done = true;
            return;
        }
        _instance._transactionFailed = false;
    } else if (_instance._transactionFailed) {
        _code = SQLITE_ABORT;
        _done = true;
        return;
    }
    ++_instance._transactionDepth;
}

TDatabaseInstance::Transaction::~Transaction()
{
    if (!_done)
        rollback();
}

void TDatabaseInstance::Transaction::rollback()
{
    _done = true;
    --_instance._transactionDepth;
    if (!_outermost) {
        _instance._transactionFailed = true;
        return;
    }
    int rows = 0;
    _instance.execute(rows, "ROLLBACK;");
    _instance._transactionFailed = false;
}

int TDatabaseInstance::Transaction::commit()
{
    if (_done)
        return _code != 0 ? _code : SQLITE_MISUSE;
    if (_instance._transactionFailed) {
        _code = SQLITE_ABORT;
        rollback();
        return _code;
    }
    _done = true;
    --_instance._transactionDepth;
    if (!_outermost)
        return 0;
    int rows = 0;
    _code = _instance.execute(rows, "COMMIT;");
    if (_code != 0) {
        int ignored = 0;
        _instance.execute(ignored, "ROLLBACK;");
    }
    _instance._transactionFailed = false;
    return _code;
}
