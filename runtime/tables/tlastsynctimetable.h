#pragma once
// "LastSyncTime": per synchronisation partner and table, the time up to
// which the table's changes have been handed over. The oldest of these
// times of a table bounds the purge of its soft-deleted rows: a row deleted
// since then has not reached every partner yet.
#include "base/ttimestamp.h"
#include "database/tdatabase.h"
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"

#include <string>

class TLastSyncTimeTable : public TDatabase::Table
{
public:
    static constexpr const char* kTableName = "LastSyncTime";
    // Deleted rows stay this long beyond the oldest synchronisation.
    static constexpr int64_t kPurgeMarginMillis = 60 * 1000;

    // TblIdx (text, primary key: partner "-" table), SyncTime (integer,
    // milliseconds), TableName (text); plain, not observed.
    class Schema : public TDatabase::TableSchema
    {
    public:
        Schema();
    };
    // The one schema object to register.
    static const Schema& schema();

    // On the database manager the record mapping registry holds (the
    // runtime root's).
    explicit TLastSyncTimeTable(const std::string& dbName);

    static TDatabase::Condition keyCondition(const std::string& partner, const std::string& tableName);

    // The time of the last synchronisation; 0 (1970) when there was none.
    void getSyncTime(TTimestamp& time, const std::string& partner, const std::string& tableName);
    // A failed write is not reported: the next synchronisation starts from
    // the older time and hands the same changes over again.
    void setSyncTime(const std::string& partner, const std::string& tableName, const TTimestamp& time);
    // The earliest time of any partner for the table; now when none has
    // synchronised it.
    void getOldestSyncTime(TTimestamp& time, const std::string& tableName);

    // The time before which soft-deleted rows of the table may go: the
    // oldest synchronisation less the margin.
    TTimestamp getPurgeTime(const std::string& tableName);
    // Purges the soft-deleted rows of that observed table of this database
    // deleted before getPurgeTime. Answers the statement's code; a table
    // that is not observed is left alone (0).
    int purgeDeleted(const std::string& tableName);
};
