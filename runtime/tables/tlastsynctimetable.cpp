/*
 * Records how far each partner has been synchronised per table, and turns the oldest of those
 * times into a limit for purging. setSyncTime and getSyncTime share one text key per partner and
 * table. purgeDeleted asks getPurgeTime, which builds on getOldestSyncTime, and passes the limit
 * to the observed table. Times are stored in milliseconds, while the arithmetic here is in
 * microseconds.
 */
#include "tables/tlastsynctimetable.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabasemgr.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"

#include <apr_time.h>

TLastSyncTimeTable::Schema::Schema() : TDatabase::TableSchema(kTableName)
{
    addColumn("TblIdx", TDatabase::TEXT);
    addColumn("SyncTime", TDatabase::INTEGER);
    addColumn("TableName", TDatabase::TEXT);
    setPrimaryKey("TblIdx", false);
}

const TLastSyncTimeTable::Schema& TLastSyncTimeTable::schema()
{
    static const Schema instance;
    return instance;
}

TLastSyncTimeTable::TLastSyncTimeTable(const std::string& dbName)
    : TDatabase::Table(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName)
{
}

// Partner "p" and table "History" give the key "p-History"; setSyncTime must build the same text,
// or its rows are not found again.
TDatabase::Condition TLastSyncTimeTable::keyCondition(const std::string& partner, const std::string& tableName)
{
    return TDatabase::Condition("TblIdx", TDatabase::EQUAL, partner + "-" + tableName);
}

void TLastSyncTimeTable::getSyncTime(TTimestamp& time, const std::string& partner, const std::string& tableName)
{
    TDatabase::ResultSet result(driverConfig());
    // A failed read and a missing row both end at time 0, so the partner is treated as never
    // synchronised.
    if (selectWhere(result, "SyncTime", keyCondition(partner, tableName).text()) == 0 && result.rowCount() > 0)
        time = TTimestamp(result.getString(0), TTimestamp::MILLISECONDS);
    else
        time = TTimestamp(apr_time_t(0));
}

void TLastSyncTimeTable::setSyncTime(const std::string& partner, const std::string& tableName, const TTimestamp& time)
{
    TDatabase::StringList columns;
    for (const char* column : {"TblIdx", "SyncTime", "TableName"})
        columns.add(column);
    // The values must stay in the order of the columns above, since the two lists are matched by
    // position.
    TDatabase::StringList values;
    values.addQuoted(partner + "-" + tableName);
    values.addQuoted(time.toString(TTimestamp::MILLISECONDS));
    values.addQuoted(tableName);
    insertRow(columns.join(), values.join(), true, false);
}

void TLastSyncTimeTable::getOldestSyncTime(TTimestamp& time, const std::string& tableName)
{
    TDatabase::ResultSet result(driverConfig());
    std::string oldest;
    if (selectWhere(result, "MIN(SyncTime)", TDatabase::Condition("TableName", TDatabase::EQUAL, tableName).text()) ==
            0 &&
        result.rowCount() > 0)
        oldest = result.getString(0);
    // MIN over no rows still returns one row, holding NULL, so the empty text rather than the row
    // count shows that no partner has synchronised the table.
    time = oldest.empty() ? TTimestamp() : TTimestamp(oldest, TTimestamp::MILLISECONDS);
}

TTimestamp TLastSyncTimeTable::getPurgeTime(const std::string& tableName)
{
    TTimestamp oldest;
    getOldestSyncTime(oldest, tableName);
    // The margin becomes 60,000,000 microseconds: an oldest time of 12:05:00 gives 12:04:00.
    return TTimestamp(oldest.getTime() - kPurgeMarginMillis * 1000);
}

int TLastSyncTimeTable::purgeDeleted(const std::string& tableName)
{
    std::unique_ptr<TDatabase::Table> table = _dbMgr->getTable(_dbName, tableName);
    // The cast gives null for a plain table. The observed pointer only borrows the object, which
    // table owns until the method returns.
    auto* observed = dynamic_cast<TObservedTable*>(table.get());
    if (!observed)
        return 0;
    return observed->purgeDeleted(getPurgeTime(tableName));
}
