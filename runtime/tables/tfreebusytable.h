#pragma once
// "FreeBusyTbl": calendar events as blocks of time with a busy status, the
// user's own ("ContactID" "LOCAL", reported by the mail-client add-in) and
// those of the user's contacts (their contact ids), stored as "Event"
// records. Observed: replaced events stay as soft-deleted rows.
#include "base/ttimestamp.h"
#include "database/tobservedtable.h"
#include "database/txmldbentries.h"
#include "database/txmldbentry.h"

#include <cstdint>
#include <string>
#include <vector>

class TCalendarEventQuery;

class TFreeBusyTable : public TObservedTable
{
public:
    static constexpr const char* kTableName = "FreeBusyTbl";
    // The "ContactID" of the user's own events.
    static constexpr const char* kLocalContact = "LOCAL";

    // EventID (text key), ContactID, SrcID, DtStart, DtEnd (seconds since
    // 1970), Summary, BusyStatus; EventID, DtStart and DtEnd indexed.
    class Schema : public TObservedTable::ObservedSchema
    {
    public:
        Schema();
    };
    // The one schema object to register for every user's database.
    static const Schema& schema();

    // One "Event" record, bound by its id.
    class DbEntry : public TXMLDbEntry
    {
    public:
        DbEntry(const std::string& dbName, const std::string& eventId);
    };

    // The "Events" list of the events a condition selects. With a condition,
    // writing replaces every event it selects (all events of one mail-client
    // item or of one contact); with none, it only inserts or replaces.
    class DbEntries : public TXMLDbEntries
    {
    public:
        DbEntries(const std::string& dbName, const std::string& condition);
    };

    // The condition of a calendar query.
    class EventQueryFilter
    {
    public:
        // The events of the query's contacts (less the excluded ones) and,
        // when asked, the user's own, within the query's span; none when no
        // calendar is left.
        static TDatabase::Condition condition(const TCalendarEventQuery& query,
                                              const std::vector<std::string>& excludedContactIds);
        // The same over all the query's contacts; the span alone when the
        // query names no calendar.
        static TDatabase::Condition contactCondition(const TCalendarEventQuery& query);
    };

    // A span of time, start to end.
    struct TimeSpan
    {
        TTimestamp start;
        TTimestamp end;
    };

    explicit TFreeBusyTable(const std::string& dbName);
    ~TFreeBusyTable() override;

    // SrcID='<id>'
    static TDatabase::Condition srcIdCondition(const std::string& srcId);
    // ContactID='<id>'
    static TDatabase::Condition contactIdCondition(const std::string& contactId);
    // BusyStatus='B'
    static TDatabase::Condition busyStatusCondition();
    //  NOT (DtEnd<from OR DtStart>to): the events overlapping the closed span
    // from..to (seconds).
    static std::string overlapText(int64_t from, int64_t to);
    static TDatabase::Condition rangeCondition(int32_t from, int32_t to);
    static TDatabase::Condition rangeConditionOf(const TTimestamp& from, const TTimestamp& to);
    // The events overlapping any of the spans, as one operand; empty for no span.
    static TDatabase::Condition overlapAnyCondition(const std::vector<TimeSpan>& spans);

    // Appends, once each, the SrcID of every event changed after time,
    // deleted ones included.
    void selectEventsSince(const TTimestamp& time, std::vector<std::string>& srcIds);
    // The user's own live events, and the mail-client items they came from;
    // false (both 0) when they cannot be read.
    bool countOwn(int& events, int& items);
};
