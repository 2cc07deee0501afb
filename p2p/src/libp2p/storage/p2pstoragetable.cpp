/*
 * Shared delete and select paths for the tables of the advertisement store, with failures logged
 * on a logger named after the class. DeleteLogged takes the table's lock itself, while
 * SelectColumn and SelectEach take none, so a caller that needs its read guarded must hold _lock
 * first.
 */
#include "storage/p2pstoragetable.h"

#include "base/tlockguard.h"
#include "database/tdatabase_resultset.h"

#include <cstdlib>

P2PStorageTable::P2PStorageTable(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                                 const std::string& className, const std::string& lockName)
    : TDatabase::Table(dbMgr, dbName, tableName), _counter(className), _lock(lockName)
{
    _logger = getLogger("Zorbel.P2P.StorageLayer." + className);
}

bool P2PStorageTable::DeleteLogged(const std::string& condition, const char* message)
{
    TLockGuard hold(_lock);
    if (deleteWhere(condition) != 0) {
        LOG4CXX_ERROR(_logger, message << condition);
        return false;
    }
    return true;
}

bool P2PStorageTable::SelectColumn(const char* column, const std::string& condition, std::vector<std::string>& texts)
{
    return SelectEach(*this, _logger, column, condition,
                      [&](TDatabase::ResultSet& row) { texts.push_back(row.getString(0)); });
}

bool P2PStorageTable::SelectEach(TDatabase::Table& table, const TLoggerPtr& logger, const std::string& columns,
                                 const std::string& condition,
                                 const std::function<void(TDatabase::ResultSet&)>& eachRow)
{
    TDatabase::ResultSet result(table.driverConfig());
    if (table.selectWhere(result, columns, condition) != 0) {
        LOG4CXX_ERROR(logger, "Unable to retrieve data from database, WHERE " << condition);
        return false;
    }
    const int rows = result.rowCount();
    for (int i = 0; i < rows; ++i) {
        // The result already stands on its first row after the select, so stepping before row 0
        // would skip it: with 3 rows nextRow runs twice.
        if (i)
            result.nextRow();
        eachRow(result);
    }
    return rows > 0;
}

int64_t P2PStorageTable::Number(const char* text)
{
    // strtoll stops at the first character that is no digit: "12x" gives 12, and text without
    // digits gives 0, just like NULL.
    return text ? std::strtoll(text, nullptr, 10) : 0;
}
