/*
 * Makes notification entries and the queries that list, page and acknowledge them. A NewEntryXML
 * gets its type, time, JSON body and id from stamp, then the other person's name and address and
 * its first acknowledge flag from the constructor. Building one stores nothing; it still has to be
 * saved as a record. All entry ids come from one clock shared by the whole process, and the
 * listing order rests on them.
 */
#include "tables/thistorytable.h"

#include "database/txmldbadapter.h"
#include "tables/tcontacttable.h"
#include "tables/tidclock.h"
#include "xml/tcontact.h"
#include "xml/tsearchfilters.h"
#include "xml/tserialxml.h"

namespace {
TDatabaseMgr* dbMgr()
{
    return TXMLDbAdapter::getRegistry().getDbMgr();
}

// EntryID is a text column, so this sorts as text. That agrees with the order in time because
// millisecond ids of the present era all have 13 digits; ids of mixed length would not sort by
// age, as "999" comes after "1000".
const char* kOrderByEntryIdDesc = "EntryID DESC ";
}

THistoryTable::Schema::Schema() : TObservedTable::ObservedSchema(kTableName)
{
    addColumn("TblIdx", TDatabase::INTEGER);
    addColumn("EntryID", TDatabase::TEXT);
    addColumn("Type", TDatabase::TEXT);
    addColumn("Body", TDatabase::ESCAPED_TEXT);
    addColumn("FullName", TDatabase::TEXT);
    addColumn("Email", TDatabase::TEXT);
    addColumn("Timestamp", TDatabase::TEXT);
    addColumn("Acknowledge", TDatabase::TEXT);
    setPrimaryKey("TblIdx", true);
}

const THistoryTable::Schema& THistoryTable::schema()
{
    static const Schema schema;
    return schema;
}

TIdClock& THistoryTable::idClock()
{
    // Made on first use and shared by the histories of all users, so ids differ across databases
    // as well within one process.
    static TIdClock clock("HistoryIdClockMutex");
    return clock;
}

THistoryTable::THistoryTable(const std::string& dbName) : TObservedTable(dbMgr(), dbName, kTableName) {}

TDatabase::Query THistoryTable::orderByEntryIdDesc(const TDatabase::Condition& condition)
{
    return TDatabase::Query(condition, kOrderByEntryIdDesc);
}

TDatabase::Query THistoryTable::pageQuery(const TSearchFilters& filters)
{
    TDatabase::Query query(TDatabase::Condition(), kOrderByEntryIdDesc);
    int first = 0;
    int last = 0;
    // The bounds are used only when the filter names a page; otherwise the query keeps no range
    // and returns every entry.
    if (filters.paging.getRange(first, last))
        query.setRange(first, last);
    return query;
}

TDatabase::Condition THistoryTable::entryIdCondition(const std::string& entryId)
{
    return TDatabase::Condition("EntryID", TDatabase::EQUAL, entryId);
}

TDatabase::Condition THistoryTable::acknowledgedCondition(bool acknowledged)
{
    return TDatabase::Condition("Acknowledge", TDatabase::EQUAL, acknowledged ? "1" : "0");
}

TDatabase::Condition THistoryTable::allEntriesCondition()
{
    // The column "deleted" comes from ObservedSchema, not from the list in Schema above.
    return TDatabase::Condition("deleted", TDatabase::EQUAL, int64_t(0));
}

void THistoryTable::acknowledgeAll(const std::string& condition)
{
    updateColumn(condition, "Acknowledge", "1");
}

THistoryTable::DbEntry::DbEntry(const std::string& dbName)
    : TXMLDbEntry(dbMgr(), dbName, kTableName, "Message", std::string())
{
}

THistoryTable::DbEntries::DbEntries(const std::string& dbName, const TDatabase::Query& query)
    : TXMLDbEntries(dbMgr(), dbName, kTableName, "Message", "Message", query, TXMLDbEntries::MERGE)
{
}

std::string THistoryTable::NewEntryXML::initialAcknowledge(int type)
{
    switch (type) {
    case HISTORY_LOCAL_ACCESS_CHANGE:
    case HISTORY_ACCESS_REQUEST_SENT:
    case HISTORY_ACCESS_RESPONSE_SENT:
        return "1";
    // A type not listed above, including one added later, starts unacknowledged.
    default:
        return "0";
    }
}

void THistoryTable::NewEntryXML::stamp(int type, const TSerialXML::Leaf& cause)
{
    this->type.set(type);
    timestamp.set(TTimestamp());
    // The cause writes its JSON into text that already holds the opening brace, so the closing one
    // must follow it to make the body a complete object.
    std::string json = "{";
    cause.toJSON(json);
    json += "}";
    body = json;
    // From the id clock: two entries of one millisecond still get their own
    // ids, so acknowledging or deleting one leaves the other alone.
    entryID = idClock().next();
}

THistoryTable::NewEntryXML::NewEntryXML(const std::string& dbName, int type, const std::string& contactId,
                                        const TSerialXML::Leaf& cause)
{
    stamp(type, cause);
    TContact contact;
    TXMLDoc doc;
    // A contact that cannot be loaded does not stop the entry: contact keeps its default values,
    // and the name and address are taken from those.
    if (TContactTable::DbEntry(dbName, 0, contactId).load(doc))
        TSerialXML::fromMessage(contact, doc, "/Contact");
    fullName = contact.fullName();
    email = contact.email.pri.get();
    acknowledge = initialAcknowledge(type);
}

// Takes the name and address as given and reads no database, so it also suits a person who is not
// among the user's contacts.
THistoryTable::NewEntryXML::NewEntryXML(int type, const std::string& fullName, const std::string& email,
                                        const TSerialXML::Leaf& cause)
{
    stamp(type, cause);
    this->fullName = fullName;
    this->email = email;
    acknowledge = initialAcknowledge(type);
}

THistoryTable::NewEntryXML::~NewEntryXML() = default;
