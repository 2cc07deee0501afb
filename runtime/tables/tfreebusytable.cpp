/*
 * Builds the conditions that pick calendar events by contact, source item and time, and runs the
 * two reads that records do not cover. Larger conditions grow from small helpers: contacts are
 * joined with OR, then narrowed by the query's span, which goes through rangeCondition to
 * overlapText. The record classes and the table itself take their database manager from the
 * adapter registry. selectEventsSince and countOwn work on a ResultSet of their own instead of
 * loading "Event" records.
 */
#include "tables/tfreebusytable.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/txmldbadapter.h"
#include "xml/tcalendareventquery.h"

#include <algorithm>
#include <cstdlib>

namespace {
// What a query naming no calendar selects.
const char* const kNoEvent = "0=1";

// Leaves the condition empty when every contact is excluded and the user's own calendar is not
// asked for; condition() relies on that to recognise a query with nothing to show. The exclusion
// list applies to the query's contacts only: the user's own calendar is added even if
// kLocalContact is listed there.
void addContacts(TDatabase::Condition& condition, const TCalendarEventQuery& query,
                 const std::vector<std::string>& excluded)
{
    for (size_t i = 0; i < query.contacts.size(); ++i) {
        const std::string& id = query.contacts.at(i).get();
        if (std::find(excluded.begin(), excluded.end(), id) == excluded.end())
            condition.orWith(TFreeBusyTable::contactIdCondition(id).text());
    }
    if (query.showMyCalendar.get())
        condition.orWith(TFreeBusyTable::contactIdCondition(TFreeBusyTable::kLocalContact).text());
}

TDatabase::Condition spanOf(const TCalendarEventQuery& query)
{
    return TFreeBusyTable::rangeCondition(int32_t(query.fromDate.get().getSeconds()),
                                          int32_t(query.toDate.get().getSeconds()));
}
}

TFreeBusyTable::Schema::Schema() : ObservedSchema(kTableName)
{
    addColumn("EventID", TDatabase::TEXT);
    addColumn("ContactID", TDatabase::TEXT);
    addColumn("SrcID", TDatabase::TEXT);
    addColumn("DtStart", TDatabase::INTEGER);
    addColumn("DtEnd", TDatabase::INTEGER);
    addColumn("Summary", TDatabase::ESCAPED_TEXT);
    addColumn("BusyStatus", TDatabase::TEXT);
    // overlapText compares both ends of an event, so both carry an index.
    setIndexed("DtStart");
    setIndexed("DtEnd");
    setIndexed("EventID");
    // The key is the event id supplied by the writer, not a number from the database, so writing a
    // known id again meets the existing row.
    setPrimaryKey("EventID", false);
}

const TFreeBusyTable::Schema& TFreeBusyTable::schema()
{
    static const Schema theSchema;
    return theSchema;
}

TFreeBusyTable::DbEntry::DbEntry(const std::string& dbName, const std::string& eventId)
    : TXMLDbEntry(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName, "Event", eventId)
{
}

// The write mode follows from the text. With "SrcID='x'" a write also drops the events of x that
// the new list no longer holds; with an empty text REPLACE would have no limit on what it deletes,
// so MERGE is used.
TFreeBusyTable::DbEntries::DbEntries(const std::string& dbName, const std::string& condition)
    : TXMLDbEntries(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName, "Event", "Events",
                    TDatabase::Query(TDatabase::Condition(condition)), condition.empty() ? MERGE : REPLACE)
{
}

TFreeBusyTable::TFreeBusyTable(const std::string& dbName)
    : TObservedTable(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName)
{
}

TFreeBusyTable::~TFreeBusyTable() = default;

TDatabase::Condition TFreeBusyTable::srcIdCondition(const std::string& srcId)
{
    return TDatabase::Condition("SrcID", TDatabase::EQUAL, srcId);
}

TDatabase::Condition TFreeBusyTable::contactIdCondition(const std::string& contactId)
{
    return TDatabase::Condition("ContactID", TDatabase::EQUAL, contactId);
}

TDatabase::Condition TFreeBusyTable::busyStatusCondition()
{
    return TDatabase::Condition("BusyStatus", TDatabase::EQUAL, "B");
}

// Both comparisons are strict, so events that only touch the span count as overlapping. For 100 to
// 200, an event 50 to 100 is kept, as is 50 to 300 around the span, while 201 to 300 is dropped.
// The NOT with its brackets keeps the inner OR together when the text is joined to other
// conditions.
std::string TFreeBusyTable::overlapText(int64_t from, int64_t to)
{
    return std::string(" NOT ") + "(" + "DtEnd" + "<" + TDatabase::formatInt(from) + " OR " + "DtStart" + ">" +
           TDatabase::formatInt(to) + ")";
}

TDatabase::Condition TFreeBusyTable::rangeCondition(int32_t from, int32_t to)
{
    return TDatabase::Condition(overlapText(from, to));
}

TDatabase::Condition TFreeBusyTable::rangeConditionOf(const TTimestamp& from, const TTimestamp& to)
{
    return TDatabase::Condition(overlapText(from.getSeconds(), to.getSeconds()));
}

// One span needs no outer brackets, since overlapText brings its own. From two up they are needed:
// in "a OR b AND c" the AND would bind to b alone. No span gives an empty condition, not one that
// matches nothing, so callers must handle that case.
TDatabase::Condition TFreeBusyTable::overlapAnyCondition(const std::vector<TimeSpan>& spans)
{
    std::string text;
    for (const TimeSpan& span : spans) {
        if (!text.empty())
            text += " OR ";
        text += overlapText(span.start.getSeconds(), span.end.getSeconds());
    }
    if (spans.size() >= 2)
        text = "(" + text + ")";
    return TDatabase::Condition(text);
}

TDatabase::Condition TFreeBusyTable::EventQueryFilter::condition(const TCalendarEventQuery& query,
                                                                 const std::vector<std::string>& excludedContactIds)
{
    TDatabase::Condition condition;
    addContacts(condition, query, excludedContactIds);
    // This test has to come before the span is added, because afterwards the condition is never
    // empty. Without it, a query with no calendar left would select the events of everybody within
    // the span.
    if (condition.empty())
        return TDatabase::Condition(kNoEvent);
    condition.andWith(spanOf(query));
    return condition;
}

// Unlike condition(), this has no kNoEvent fallback: without contacts and without the user's own
// calendar, the result covers every contact's events in the span.
TDatabase::Condition TFreeBusyTable::EventQueryFilter::contactCondition(const TCalendarEventQuery& query)
{
    TDatabase::Condition condition;
    addContacts(condition, query, std::vector<std::string>());
    condition.andWith(spanOf(query));
    return condition;
}

void TFreeBusyTable::selectEventsSince(const TTimestamp& time, std::vector<std::string>& srcIds)
{
    TDatabase::SelectList list(kTableName);
    list.addColumn("SrcID");
    // Several events can share one SrcID, so the database already folds them into one row each.
    list.setDistinct(true);
    TDatabase::Query query;
    TDatabase::ResultSet result(driverConfig());
    selectSince(time, result, list, query);
    for (int i = 0, rows = result.rowCount(); i < rows; ++i) {
        std::string srcId = result.getString(0);
        // DISTINCT covers this result only, while the caller's list may already hold ids. With "a"
        // in the list and rows "a" and "b", only "b" is added.
        if (std::find(srcIds.begin(), srcIds.end(), srcId) == srcIds.end())
            srcIds.push_back(srcId);
        // The row position lives in the result, and getString reads the current row; the index i
        // merely counts, so each pass must advance exactly once.
        result.nextRow();
    }
}

bool TFreeBusyTable::countOwn(int& events, int& items)
{
    events = 0;
    items = 0;
    TDatabase::ResultSet result(driverConfig());
    // One statement gives both numbers: four events from two items give 4 and 2. Rows whose SrcID
    // is NULL count as events but not as items.
    if (selectWhere(result, "count(*),count(DISTINCT SrcID)", contactIdCondition(kLocalContact).text()) != 0 ||
        result.rowCount() < 1)
        return false;
    events = std::atoi(result.getString(0).c_str());
    items = std::atoi(result.getString(1).c_str());
    return true;
}
