#pragma once
// One record bound to one table row, found by its primary key value or by an
// explicit condition. The record's child rows come and go with it.
#include "database/tdatabase.h"
#include "log/tloggerptr.h"
#include "xml/txmlstorage.h"

#include <memory>
#include <string>

class TXMLDbAdapter;

class TXMLDbEntry : public TXMLStorage
{
public:
    TXMLDbEntry(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                const std::string& recordTag, const std::string& keyValue);
    // The record is found by filter; keyValue serves its child rows and the
    // messages. A filter made of column values keeps its bound form.
    TXMLDbEntry(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                const std::string& recordTag, const TDatabase::Condition& filter, const std::string& keyValue);
    ~TXMLDbEntry() override;

    // The condition of the entry's row.
    std::string filter() { return condition().text(); }
    // The same; the key's condition is bindable.
    TDatabase::Condition condition();
    // True when at least one row was found; the document is left alone
    // otherwise.
    bool load(TXMLDoc& message);
    // Checks the record first, then updates or inserts its row and replaces
    // its child rows in one transaction. True when all of it was stored.
    bool save(TXMLDoc& message);
    bool read(TXMLDoc& message) override { return load(message); }
    bool write(TXMLDoc& message) override { return save(message); }
    // True when exactly one live row matches.
    bool exists() override;
    // Deletes the row (softly on an observed table) and the child rows.
    void remove() override;
    bool isRowBacked() const override { return true; }

    // Whether the table and its adapter were found.
    bool isValid() const;
    const std::string& getKeyValue() const { return _keyValue; }

private:
    std::unique_ptr<TDatabase::Table> _table;
    std::shared_ptr<TXMLDbAdapter> _adapter;
    const TDatabase::TableSchema* _schema = nullptr;
    std::string _recordTag;
    TDatabase::Condition _filter;
    std::string _keyValue;
    TLoggerPtr _logger;
};
