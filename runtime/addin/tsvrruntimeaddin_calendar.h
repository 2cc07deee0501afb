#pragma once
// The add-in's calendar events: each mail-client appointment becomes one or
// more events of the user's free/busy table, all with the appointment's id
// as SrcID.
#include "addin/tsvrruntimeaddin.h"

#include <string>

class TCalendarEventList;
class TTimestamp;

// What the calendar verbs share.
class TSvrRuntimeAddin::CalendarEditBase : public TIfCommand::Verb
{
public:
    explicit CalendarEditBase(const std::string& method) : Verb(method, true) {}

    // Each event without an id gets network user id + SrcID + its index in
    // its run of events with the same SrcID; every one becomes "LOCAL".
    static void assignEventIds(const std::string& userId, TCalendarEventList& events);
    // The user's buddy group and free/busy file learn that the calendar
    // changed now.
    static void notifyCalendarUpdate(const std::string& userId);

protected:
    // The session's user; asserts a session noun.
    std::string userOf(Noun* noun);
    // Unless the request's "Bulk" is true, notifyCalendarUpdate.
    static void notifyUnlessBulk(const std::string& userId, TRequest& request);
    // Replaces the events of one mail-client item.
    static void replaceEvents(const std::string& userId, const std::string& srcId, TCalendarEventList& events);
};

// POST ".../CalendarEvents": inserts or replaces events by id; shows the
// first upload's progress.
class TSvrRuntimeAddin::CalendarEventPost : public TSvrRuntimeAddin::CalendarEditBase
{
public:
    CalendarEventPost() : CalendarEditBase("POST") {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// PUT ".../CalendarEvents/<uid>": the item's events are replaced.
class TSvrRuntimeAddin::CalendarEventPut : public TSvrRuntimeAddin::CalendarEditBase
{
public:
    CalendarEventPut() : CalendarEditBase("PUT") {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// DELETE ".../CalendarEvents/<uid>": the item's events go.
class TSvrRuntimeAddin::CalendarEventDel : public TSvrRuntimeAddin::CalendarEditBase
{
public:
    CalendarEventDel() : CalendarEditBase("DELETE") {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST ".../CalendarDelMultiple": the events of every listed item go.
class TSvrRuntimeAddin::CalendarEventMultipleDel : public TSvrRuntimeAddin::CalendarEditBase
{
public:
    CalendarEventMultipleDel() : CalendarEditBase("POST") {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST ".../CalendarUpdateMultiple": the events of every listed item are
// replaced.
class TSvrRuntimeAddin::CalendarEventMultipleUpdate : public TSvrRuntimeAddin::CalendarEditBase
{
public:
    CalendarEventMultipleUpdate() : CalendarEditBase("POST") {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
