/*
 * Applies the add-in's calendar changes to the user's free/busy table. A verb finds the user,
 * reads its list from the body if it takes one, writes or removes rows, and then announces the
 * change unless the request is marked as bulk. Events get their ids before they are saved, because
 * one appointment can have several events under one SrcID and these must stay distinct. With an
 * empty user the verbs return success and change nothing.
 */
#include "addin/tsvrruntimeaddin_calendar.h"

#include "base/ttimestamp.h"
#include "command/tcommandstatus.h"
#include "core/truntimeroot.h"
#include "log/tassert.h"
#include "log/tlogtext.h"
#include "tables/tfreebusytable.h"
#include "xml/tcalendarevent.h"
#include "xml/tcalendarmodifiedevents.h"
#include "xml/txmldoc.h"

namespace {
const TLoggerPtr& calendarLogger()
{
    static const TLoggerPtr logger = getLogger("ADDIN.SVR");
    return logger;
}
}

// With network user id N, events of the items a, a, b get Na0, Na1 and Nb0. The index restarts
// whenever the SrcID differs from the one before, so the events of one item have to stand next to
// each other.
void TSvrRuntimeAddin::CalendarEditBase::assignEventIds(const std::string& userId, TCalendarEventList& events)
{
    const std::string zorbelId = TRuntimeRoot::instance().getAccountMgr().getZorbelId(userId);
    std::string previous;
    int index = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        TCalendarEvent& event = events.at(i);
        const std::string srcId = event.srcID.get();
        index = srcId == previous ? index + 1 : 0;
        // An id already present is kept, yet its event still uses up an index: if the second of
        // three has one, the others get 0 and 2.
        if (event.eventID.get().empty())
            event.eventID = zorbelId + srcId + std::to_string(index);
        event.contactID = TFreeBusyTable::kLocalContact;
        previous = srcId;
    }
}

void TSvrRuntimeAddin::CalendarEditBase::notifyCalendarUpdate(const std::string& userId)
{
    // One time is taken for both notices, so the buddy group and the free/busy record agree.
    const TTimestamp now;
    const std::string text = now.toString();
    TRuntimeSeams& seams = TRuntimeRoot::instance().getSeams();
    // The group's timestamp is tried only if the peer has the user; the free/busy update below
    // happens either way.
    if (seams.peerHasLocalUser(userId) && seams.updateBuddyGroupTimestamp(userId, now))
        LOG4CXX_INFO(calendarLogger(), "notifying buddies of calendar update: " << text);
    LOG4CXX_INFO(calendarLogger(), "marking calendar as updated: " << text);
    seams.setFreeBusyLastUpdate(userId, text);
}

std::string TSvrRuntimeAddin::CalendarEditBase::userOf(Noun* noun)
{
    return sessionNounOf(noun, logger()).getUserId();
}

// A request without "Bulk" counts as a single change and is announced.
void TSvrRuntimeAddin::CalendarEditBase::notifyUnlessBulk(const std::string& userId, TRequest& request)
{
    TSerialXML::Bool bulk("Bulk");
    if (request.hasBody(bulk))
        request.getBody(&bulk, 0);
    if (!bulk.get())
        notifyCalendarUpdate(userId);
}

// The condition limits the save to the rows of this SrcID, so other items' events are not
// replaced.
void TSvrRuntimeAddin::CalendarEditBase::replaceEvents(const std::string& userId, const std::string& srcId,
                                                      TCalendarEventList& events)
{
    assignEventIds(userId, events);
    TFreeBusyTable::DbEntries entries(userId, TFreeBusyTable::srcIdCondition(srcId).text());
    TSerialXML::save(entries, events);
}

int TSvrRuntimeAddin::CalendarEventPost::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = userOf(noun);
    if (userId.empty())
        return StatusSuccess;
    // The check avoids turning the whole request into text when debug output is off.
    if (logger()->isDebugEnabled())
        LOG4CXX_DEBUG(logger(), "post event request is: " << TLogText::loggable(request.toString()));
    TCalendarEventList events;
    if (request.hasBody(events))
        request.getBody(&events, 0);
    LOG4CXX_DEBUG(logger(), "adding " << events.size() << " calendar events\n");
    assignEventIds(userId, events);
    {
        // The condition is empty, unlike in replaceEvents: a post may hold events of many items
        // and replaces by event id, not by item.
        TFreeBusyTable::DbEntries entries(userId, std::string());
        TSerialXML::save(entries, events);
    }
    notifyUnlessBulk(userId, request);
    showProgress(userId, request, "Calendar");
    return StatusSuccess;
}

int TSvrRuntimeAddin::CalendarEventPut::execute(Noun* noun, TRequest& request, TResponse&)
{
    UniqueIdNoun& iNoun = uniqueIdNounOf(noun, logger());
    const std::string userId = iNoun.getUserId();
    if (userId.empty())
        return StatusSuccess;
    TCalendarEventList events;
    if (request.hasBody(events))
        request.getBody(&events, 0);
    // The path's id picks the rows to replace, while the new event ids are built from each event's
    // own SrcID, so the two should match. A body without events still gets here, with an empty
    // list.
    replaceEvents(userId, iNoun.getUniqueId(), events);
    notifyUnlessBulk(userId, request);
    return StatusSuccess;
}

int TSvrRuntimeAddin::CalendarEventMultipleUpdate::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = userOf(noun);
    if (userId.empty())
        return StatusSuccess;
    TModifiedEventsList modified;
    if (request.hasBody(modified))
        request.getBody(&modified, 0);
    // Each item is numbered and saved by itself, but the change is announced once, after the last
    // one.
    for (std::size_t i = 0; i < modified.size(); ++i)
        replaceEvents(userId, modified.at(i).uid.get(), modified.at(i).events);
    notifyUnlessBulk(userId, request);
    return StatusSuccess;
}

int TSvrRuntimeAddin::CalendarEventDel::execute(Noun* noun, TRequest& request, TResponse&)
{
    UniqueIdNoun& iNoun = uniqueIdNounOf(noun, logger());
    const std::string userId = iNoun.getUserId();
    if (userId.empty())
        return StatusSuccess;
    // Removal by SrcID takes the appointment's events together, however many there are. Whether a
    // row matched is not looked at, so an unknown id also ends in success.
    TFreeBusyTable::DbEntries(userId, TFreeBusyTable::srcIdCondition(iNoun.getUniqueId()).text()).remove();
    notifyUnlessBulk(userId, request);
    return StatusSuccess;
}

int TSvrRuntimeAddin::CalendarEventMultipleDel::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = userOf(noun);
    if (userId.empty())
        return StatusSuccess;
    TItemUIDList uids;
    if (request.hasBody(uids))
        request.getBody(&uids, 0);
    for (std::size_t i = 0; i < uids.size(); ++i)
        TFreeBusyTable::DbEntries(userId, TFreeBusyTable::srcIdCondition(uids.at(i).get()).text()).remove();
    notifyUnlessBulk(userId, request);
    return StatusSuccess;
}
