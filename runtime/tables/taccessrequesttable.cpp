/*
 * Stores access requests in two tables per user, one for incoming and one for outgoing requests,
 * with one row per contact. The schema fixes the column order, and the XML adapter translates
 * between a row and a TAccessRequest by position, so both of its directions must follow that
 * order. DbEntry and DbEntries reach the rows as XML records named "Request", the name the adapter
 * is built with. The kind passed around selects the table and decides whether the viewed flag
 * exists.
 */
#include "tables/taccessrequesttable.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_value.h"
#include "database/tdatabasemgr.h"
#include "log/tassert.h"
#include "xml/taccessrequest.h"
#include "xml/tserialxml.h"

#include <cstdlib>
#include <memory>

namespace {
TDatabaseMgr* dbMgr()
{
    return TXMLDbAdapter::getRegistry().getDbMgr();
}

const TLoggerPtr& tableLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.Tables.AccessRequests");
    return logger;
}

// Prefers the schema registered for this user and falls back to the built-in one, so an adapter
// can also be made before registerSchemas has run. The manager itself must already exist.
const TDatabase::TableSchema& registeredSchema(const std::string& userId, int kind)
{
    TDatabaseMgr* mgr = dbMgr();
    TASSERT(tableLogger(), mgr);
    const TDatabase::TableSchema* schema = mgr->getSchema(userId, TAccessRequestTable::tableName(kind));
    return schema ? *schema : TAccessRequestTable::schema(kind);
}

// Levels are stored as the text that appendText gives; readBody assigns that text back to the
// field, so the two must stay in step.
std::string levelName(const TAccessMsgBody& body)
{
    std::string name;
    body.accessLevel.appendText(name);
    return name;
}

void addPerson(TDatabase::ValueList& values, TAccessRequest::User& person)
{
    values.addText(person.email.get());
    values.addText(person.firstName.get());
    values.addText(person.lastName.get());
}

// Reads three neighbouring columns starting at at: address, first name, last name, the order in
// which addPerson writes them.
void readPerson(TAccessRequest::User& person, TDatabase::ResultSet& result, int at)
{
    person.email = result.getString(at);
    person.firstName = result.getString(at + 1);
    person.lastName = result.getString(at + 2);
}

void readBody(TAccessMsgBody& body, TDatabase::ResultSet& result, int at)
{
    body.timestamp = result.getString(at);
    body.accessLevel = result.getString(at + 1);
    body.message = result.getString(at + 2);
}
}

// The kind must be INCOMING or OUTGOING; another value asserts and gives an empty name.
std::string TAccessRequestTable::tableName(int kind)
{
    switch (kind) {
    case TAccessRequest::INCOMING: return "IncomingRequests";
    case TAccessRequest::OUTGOING: return "OutgoingRequests";
    default:
        TASSERT(tableLogger(), 0);
        return std::string();
    }
}

// The order of the columns is a contract with readRow and collectValues: ContactID is 0, ZorbelID
// 1, the sender 2 to 4, the recipient 5 to 7, the request body 8 to 10 and the answer 11 to 13.
// UserViewed comes last, at 14, so the outgoing table can lack it without moving the others.
TAccessRequestTable::Schema::Schema(int kind) : TObservedTable::ObservedSchema(tableName(kind))
{
    for (const char* name : {"ContactID", "ZorbelID", "FrEmail", "FrFName", "FrLName", "ToEmail", "ToFName",
                             "ToLName", "BdyTime", "BdyLevel", "BdyMsg", "RspTime", "RspLevel", "RspMsg"})
        addColumn(name, TDatabase::TEXT);
    if (kind == TAccessRequest::INCOMING)
        addColumn("UserViewed", TDatabase::INTEGER);
    setPrimaryKey("ContactID");
}

// Each schema is built once, on the first call, and lives until the program ends, so the reference
// stays valid. An unknown kind asserts and gets the incoming schema.
const TAccessRequestTable::Schema& TAccessRequestTable::schema(int kind)
{
    static const Schema incoming(TAccessRequest::INCOMING);
    static const Schema outgoing(TAccessRequest::OUTGOING);
    if (kind == TAccessRequest::OUTGOING)
        return outgoing;
    TASSERT(tableLogger(), kind == TAccessRequest::INCOMING);
    return incoming;
}

void TAccessRequestTable::registerSchemas(TDatabaseMgr& mgr, const std::string& userId)
{
    mgr.registerSchema(userId, schema(TAccessRequest::INCOMING));
    mgr.registerSchema(userId, schema(TAccessRequest::OUTGOING));
}

void TAccessRequestTable::registerAdapters(const std::string& userId)
{
    for (int kind : {TAccessRequest::INCOMING, TAccessRequest::OUTGOING})
        TXMLDbAdapter::getRegistry().registerAdapter(userId, std::make_shared<XMLAdapter>(userId, kind));
}

TAccessRequestTable::TAccessRequestTable(const std::string& userId, int kind)
    : TObservedTable(dbMgr(), userId, tableName(kind)), _type(kind)
{
}

// An empty contact id marks all rows not yet viewed; otherwise only that contact's row is marked.
// The column exists only in the incoming table, so the object must be of that kind.
int TAccessRequestTable::markViewed(const std::string& contactId)
{
    TDatabase::Condition which = contactId.empty() ? TDatabase::Condition("UserViewed", TDatabase::EQUAL, int64_t(0))
                                                   : TDatabase::Condition("ContactID", TDatabase::EQUAL, contactId);
    return updateColumn(which.text(), "UserViewed", "1");
}

int TAccessRequestTable::countUnviewed()
{
    TASSERT(tableLogger(), _type == TAccessRequest::INCOMING);
    TDatabase::ResultSet result(driverConfig());
    // A failed select counts as no unviewed requests, so the caller cannot tell the two apart.
    if (selectWhere(result, "ContactID", TDatabase::Condition("UserViewed", TDatabase::EQUAL, int64_t(0)).text()) != 0)
        return 0;
    return result.rowCount();
}

TAccessRequestTable::XMLAdapter::XMLAdapter(const std::string& userId, int kind)
    : TXMLDbAdapter(registeredSchema(userId, kind), "Request"), _kind(kind)
{
}

void TAccessRequestTable::XMLAdapter::readRow(TXMLDoc& doc, const std::string& recordPath,
                                              const TDatabase::SelectList& list, TDatabase::ResultSet& result)
{
    // The offsets are relative to the first column of the select list. If that is 3, the answer's
    // time is read from column 14.
    const int at = list.columnOffset(0);
    TAccessRequest request;
    request.contactID = result.getString(at);
    const std::string zorbelId = result.getString(at + 1);
    if (!zorbelId.empty())
        request.zorbelID.set(zorbelId);
    readPerson(request.from.value(), result, at + 2);
    readPerson(request.to.value(), result, at + 5);
    readBody(request.requestBody, result, at + 8);
    // The answer's time decides whether there is an answer at all: when it is empty,
    // accessResponse is left unset, which is how AccessResponseVerb knows that a request is still
    // open.
    if (!result.getString(at + 11).empty())
        readBody(request.accessResponse.value(), result, at + 11);
    if (_kind == TAccessRequest::INCOMING)
        request.userViewed.set(std::strtol(result.getString(at + 14).c_str(), nullptr, 10) != 0);
    TSerialXML::toMessage(request, doc, recordPath);
}

// Values are added by position, without names, so each branch must add the same number: 14 for an
// outgoing request, 15 for an incoming one.
bool TAccessRequestTable::XMLAdapter::collectValues(TXMLDoc& doc, const std::string& recordPath,
                                                    TDatabase::ValueList& values)
{
    TAccessRequest request;
    TSerialXML::fromMessage(request, doc, recordPath);
    values.addText(request.contactID.get());
    values.addText(request.zorbelID.isPresent() ? request.zorbelID.get() : std::string());
    addPerson(values, request.from.value());
    addPerson(values, request.to.value());
    values.addText(request.requestBody.timestamp.get());
    values.addText(levelName(request.requestBody));
    values.addText(request.requestBody.message.get());
    if (request.accessResponse.isPresent()) {
        TAccessMsgBody& response = request.accessResponse.value();
        values.addText(response.timestamp.get());
        values.addText(levelName(response));
        values.addText(response.message.get());
    } else {
        // Three empty texts hold the places of the missing answer; without them the viewed flag
        // would land in RspTime.
        for (int i = 0; i < 3; ++i)
            values.addText(std::string());
    }
    // A request without the flag is stored as not viewed.
    if (_kind == TAccessRequest::INCOMING)
        values.addInt(request.userViewed.isPresent() && request.userViewed.get() ? 1 : 0);
    return true;
}

TAccessRequestTable::DbEntry::DbEntry(const std::string& userId, int kind, const std::string& contactId)
    : TXMLDbEntry(dbMgr(), userId, tableName(kind), "Request", contactId)
{
}

// The condition selects the rows whose contact id is not empty, which leaves out no properly keyed
// request.
TAccessRequestTable::DbEntries::DbEntries(const std::string& userId, int kind)
    : TXMLDbEntries(dbMgr(), userId, tableName(kind), "Request", tableName(kind),
                    TDatabase::Query(TDatabase::Condition("ContactID", TDatabase::NOT_EQUAL, "")),
                    TXMLDbEntries::MERGE)
{
}
