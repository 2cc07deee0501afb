#pragma once
#include "database/tdatabase.h"
#include "database/tdatabasemgr.h"
#include "log/tloggerptr.h"

#include <memory>
#include <string>
#include <vector>

// Access to one table of one database. Built per use; deleting it never
// closes the database. Modifying operations answer 0 on success, else the
// engine's code. Columns texts are StringList::join results and values are
// quoted by the callers.
class TDatabase::Table
{
public:
    // Asserts "dbMgr" without a manager. A table without a registered schema
    // can still run statements.
    Table(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
          TDatabaseMgr::Connection connection = TDatabaseMgr::Connection::Main);
    virtual ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    virtual int select(ResultSet& result, SelectList& list, Query& query);
    virtual int selectWhere(ResultSet& result, const std::string& columns, const std::string& condition);
    virtual int insertOrReplace(const std::string& columns, const std::string& values);
    virtual int insert(const std::string& columns, const std::string& values, bool failureExpected);
    virtual int insertRow(const std::string& columns, const std::string& values, bool replace,
                          bool failureExpected);
    // Every values text becomes one insert; all run in one transaction.
    virtual int insertRows(const std::string& columns, std::vector<std::string>& rows, bool replace);
    // As insertRow and insertRows, with the values bound instead of written
    // into the statement: one prepared statement serves every row.
    virtual int insertValues(const std::string& columns, const ValueList& values, bool replace,
                             bool failureExpected);
    virtual int insertValueRows(const std::string& columns, std::vector<ValueList>& rows, bool replace);
    virtual int deleteWhere(const std::string& condition);
    // As deleteWhere with the condition's text; a condition of column values
    // (Condition::bound) is bound to a statement kept prepared.
    virtual int deleteMatching(const Condition& condition);
    virtual int update(const std::string& condition, const std::string& setText);
    virtual int updateColumn(const std::string& condition, const std::string& column,
                             const std::string& value);
    // The rows the condition selects; 0 when the select fails.
    virtual int count(SelectList& list, const Condition& condition);
    virtual int countAll(const Condition& condition);
    // count over SelectList::countList, for a condition a select over the
    // whole list has just run without error (so no column it names is
    // unknown or ambiguous there); where the shorter form fails, as when
    // the condition names a dropped table's column without its table, the
    // whole list is counted.
    int countCheckedCondition(const SelectList& list, const Condition& condition);
    // 0 or the engine's code; value is the count read (0 on failure).
    int countRows(SelectList& list, const Condition& condition, int& value);
    virtual void create();
    virtual bool exists();
    virtual void createIfMissing();

    int createRaw(const std::string& definition);
    int createIndex(const std::string& indexName, const std::string& column);
    // The index unless one of that name exists; the columns and the
    // condition (a partial index when given) are the program's own text.
    int createIndexIfMissing(const std::string& indexName, const std::string& columns,
                             const std::string& condition = std::string());
    int drop();

    const TableSchema* getSchema() const { return _schema; }
    const std::shared_ptr<TDatabaseMgr::DbConfig>& driverConfig() const;
    const std::string& getDatabaseName() const { return _dbName; }
    const std::string& getName() const { return _name; }
    const std::shared_ptr<TDatabaseInstance>& instance() const { return _instance; }

    // The statement texts.
    static std::string insertText(const std::string& table, const std::string& columns,
                                  const std::string& values, bool replace);
    // The insert with one "?" per value, for rows rows of count values.
    static std::string insertValuesText(const std::string& table, const std::string& columns, size_t count,
                                        bool replace, size_t rows = 1);
    static std::string insertRowsText(const std::string& table, const std::string& columns,
                                      const std::vector<std::string>& rows, bool replace);
    static std::string deleteText(const std::string& table, const std::string& condition);
    static std::string updateText(const std::string& table, const std::string& condition,
                                  const std::string& setText);
    static std::string updateColumnText(const std::string& table, const std::string& condition,
                                        const std::string& column, const std::string& value);
    // The CREATE TABLE statement and then the CREATE INDEX statements of a
    // schema, in the order they run.
    static std::vector<std::string> createTexts(const TableSchema& schema);

protected:
    TDatabaseMgr* _dbMgr;
    std::string _dbName;
    std::string _name;
    const TableSchema* _schema;
    std::shared_ptr<TDatabaseInstance> _instance;
    TLoggerPtr _logger;
};
