#pragma once
// A table that keeps its rows until they are purged: a delete only marks a
// row deleted, every row carries the time of its last change ("lastmod", in
// milliseconds since 1970), and every change is logged per table in the
// database's "TableUpdateTime", after which the UI time stamp moves.
#include "base/ttimestamp.h"
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TObservedTable : public TDatabase::Table
{
public:
    // Adds "lastmod" and "deleted" (both integer) before the derived
    // schema's own columns.
    class ObservedSchema : public TDatabase::TableSchema
    {
    public:
        explicit ObservedSchema(const std::string& tableName);
    };

    // The access object of "TableUpdateTime".
    class UpdateTimeTable : public TDatabase::Table
    {
    public:
        static constexpr const char* kTableName = "TableUpdateTime";
        // TableName (text, primary key), Time (integer).
        class Schema : public TDatabase::TableSchema
        {
        public:
            Schema();
        };
        // The one schema object to register.
        static const Schema& schema();

        UpdateTimeTable(TDatabaseMgr* dbMgr, const std::string& dbName,
                        TDatabaseMgr::Connection connection = TDatabaseMgr::Connection::Main);
        ~UpdateTimeTable() override;

        // Records time for the table, then moves the UI time stamp whatever
        // the result.
        int touch(const std::string& tableName, const TTimestamp& time);
        // The recorded time; now when the table never changed.
        TTimestamp getTime(const std::string& tableName);
        bool changedSince(const std::string& tableName, const TTimestamp& time);
        // Every recorded time by table name, read in one select: the times
        // of one moment, for one lock of the database file.
        std::map<std::string, TTimestamp> getTimes();
        // Appends, once each, the tables changed after time.
        void changedTables(const TTimestamp& time, std::vector<std::string>& tables);
    };

    // Receives every move of the UI time stamp; updateUITimestampFile unless
    // replaced (tests watch the moves with their own).
    using UITimestampHook = std::function<void(const TTimestamp&)>;
    static void setUITimestampHook(const UITimestampHook& hook);
    static void moveUITimestamp(const TTimestamp& time);

    TObservedTable(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                   TDatabaseMgr::Connection connection = TDatabaseMgr::Connection::Main);
    ~TObservedTable() override;

    // Live rows only: the query's condition is extended in place.
    int select(TDatabase::ResultSet& result, TDatabase::SelectList& list, TDatabase::Query& query) override;
    int selectWhere(TDatabase::ResultSet& result, const std::string& columns,
                    const std::string& condition) override;
    // Always INSERT OR REPLACE with lastmod now and deleted 0.
    int insertRow(const std::string& columns, const std::string& values, bool replace,
                  bool failureExpected) override;
    int insertRows(const std::string& columns, std::vector<std::string>& rows, bool replace) override;
    int insertValues(const std::string& columns, const TDatabase::ValueList& values, bool replace,
                     bool failureExpected) override;
    int insertValueRows(const std::string& columns, std::vector<TDatabase::ValueList>& rows, bool replace) override;
    // The soft delete: lastmod now and deleted 1 on the live rows matched.
    int deleteWhere(const std::string& condition) override;
    int deleteMatching(const TDatabase::Condition& condition) override;
    // Sets lastmod too; leaves "deleted" as it is.
    int update(const std::string& condition, const std::string& setText) override;
    int updateColumn(const std::string& condition, const std::string& column,
                     const std::string& value) override;

    // Records a change of this table now.
    void touch();
    TTimestamp getUpdateTime();
    // Rows changed after time, soft-deleted ones included.
    int selectSince(const TTimestamp& time, TDatabase::ResultSet& result, TDatabase::SelectList& list,
                    TDatabase::Query& query);
    // selectSince's rows, the list's "deleted" column at deletedColumn, and
    // with them the count of the live rows the query selects, from the same
    // select (ResultSet::Census): in result's censusCount.
    int selectSinceCounting(const TTimestamp& time, TDatabase::ResultSet& result, TDatabase::SelectList& list,
                            TDatabase::Query& query, int deletedColumn, int countedColumn, bool unique);
    // Really deletes the rows marked deleted whose lastmod is before time.
    int purgeDeleted(const TTimestamp& time);

private:
    static std::string nowMillis();
    int recorded(int code);

    std::unique_ptr<UpdateTimeTable> _updateTimes;
};
