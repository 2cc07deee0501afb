/*
 * Collects the changes of one observed table as result documents. The change reader hands over one
 * record at a time, and the subclass hook for a live or a deleted record builds the document that
 * joins the list. A change request takes the same path once its filter text has been accepted as a
 * condition.
 */
#include "database/txmldbchanges.h"

#include "log/tassert.h"
#include "xml/txmldoc.h"

namespace {
const TLoggerPtr& storeLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.STOR");
    return logger;
}
}

TXMLDbChanges::TXMLDbChanges(TDatabaseMgr* dbMgr, const std::string& dbName, const std::string& tableName,
                             const std::string& recordTag)
    : _reader(dbMgr, dbName, tableName, recordTag, storeLogger())
{
}

TXMLDbChanges::~TXMLDbChanges() = default;

std::shared_ptr<TXMLDbChanges::DocumentList> TXMLDbChanges::read(const TTimestamp& since,
                                                                 const TDatabase::Condition& condition,
                                                                 const std::string& orderBy)
{
    bool obsTable = _reader.isValid();
    TASSERT(storeLogger(), obsTable);
    auto changes = std::make_shared<DocumentList>();
    // The hooks run while the reader is still going through the records, and a null result adds
    // nothing, so the list can be shorter than the number of changed records.
    _reader.read(since, condition, orderBy, [&](bool deleted, const std::string& key, TXMLDoc& record) {
        std::shared_ptr<TXMLDoc> made = deleted ? makeDelete(key, record) : makeUpdate(record);
        if (made)
            changes->push_back(made);
    });
    return changes;
}

bool TXMLDbChanges::readRequest(const TTimestamp& since, const std::string& filter, const std::string& orderBy,
                                std::shared_ptr<DocumentList>& changes, std::string& error)
{
    TDatabase::Condition condition;
    // On refusal changes keeps whatever the caller had in it; only error tells what happened.
    if (!_reader.checkFilter(filter, condition, error)) {
        LOG4CXX_WARN(storeLogger(), "Change request on " << _reader.tableName() << " refused: " << error);
        return false;
    }
    changes = read(since, condition, orderBy);
    return true;
}
