#pragma once
// A change set: the records of one observed table changed after a time,
// deleted ones included, each turned by the subclass into one result
// document (an update for a live record, a delete for a deleted one).
// Made for one poll or one upload; the caller keeps the time of its last
// read and passes it as since.
#include "base/ttimestamp.h"
#include "database/tdatabase.h"
#include "database/tdbchangereader.h"
#include "log/tloggerptr.h"

#include <memory>
#include <string>
#include <vector>

class TXMLDoc;

class TXMLDbChanges
{
public:
    using DocumentList = std::vector<std::shared_ptr<TXMLDoc>>;

    // A table name that is no registered observed table leaves the change
    // set invalid: names arrive with change requests, so this is an error to
    // answer (isValid, error), not a broken invariant.
    TXMLDbChanges(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                  const std::string& recordTag);

    bool isValid() const { return _reader.isValid(); }
    const std::string& error() const { return _reader.error(); }

    // The program's own condition (empty for none) and order-by text.
    // Asserts "obsTable" on an invalid change set. An empty list when nothing
    // changed after since, or when the select failed (logged).
    std::shared_ptr<DocumentList> read(const TTimestamp& since, const TDatabase::Condition& condition,
                                       const std::string& orderBy);
    // The same for a change request: the condition text is admitted only
    // through TDatabase::Condition::fromFilter; the order-by text stays the
    // program's own. False, with the reason in error, for an unknown table
    // or a refused condition.
    bool readRequest(const TTimestamp& since, const std::string& filter, const std::string& orderBy,
                     std::shared_ptr<DocumentList>& changes, std::string& error);

protected:
    // Not deleted through this type: subclasses are destroyed as themselves.
    ~TXMLDbChanges();

    // The result for a changed live record, or empty to drop it. The record
    // document is destroyed after the call.
    virtual std::shared_ptr<TXMLDoc> makeUpdate(TXMLDoc& record) = 0;
    // The result for a deleted record with its key (its table's first
    // column), or empty to drop it.
    virtual std::shared_ptr<TXMLDoc> makeDelete(const std::string& key, TXMLDoc& record) = 0;

private:
    TDbChangeReader _reader;
};
