#pragma once
#include "base/tlock.h"
#include "base/tmemorycounter.h"
#include "database/tdatabase_table.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The base of the advertisement store's tables: a logger
// "Zorbel.P2P.StorageLayer." + class name and one named recursive lock.
class P2PStorageTable : public TDatabase::Table
{
public:
    // Decimal text of a column; 0 for NULL.
    static int64_t Number(const char* text);
    // Runs the select on table and calls eachRow with the result at each
    // row; false when the select failed (logged on logger) or found nothing.
    static bool SelectEach(TDatabase::Table& table, const TLoggerPtr& logger, const std::string& columns,
                           const std::string& condition,
                           const std::function<void(TDatabase::ResultSet&)>& eachRow);

protected:
    P2PStorageTable(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                    const std::string& className, const std::string& lockName);

    // Deletes under the lock; a failure logs message and the condition.
    bool DeleteLogged(const std::string& condition, const char* message);
    // Appends the column's text of every row under the condition; false
    // when the select failed (logged) or found nothing.
    bool SelectColumn(const char* column, const std::string& condition, std::vector<std::string>& texts);
    TMemoryCounter _counter;
    TLock _lock;
};
