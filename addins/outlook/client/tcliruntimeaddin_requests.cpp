/*
 * Gives each session request of the client a method of its own. A method wraps the matching
 * TIfRuntimeAddin builder in a lambda and leaves log-in, sending, the one resend and the status
 * check to sendSessionAndCheck. syncComplete is the one that also changes the client's state, and
 * it does so after the runtime has accepted the request.
 */
#include "client/tcliruntimeaddin.h"

namespace wexmar {

using R = TIfRuntimeAddin;
using S = const std::string&;

bool TCliRuntimeAddin::addContact(const TContact& contact)
{
    // Capturing by reference holds throughout this file, because the builder runs only before
    // sendSessionAndCheck returns. It may run twice, the second time with a new session id, so a
    // lambda must leave its arguments unchanged and not move from them.
    return sendSessionAndCheck([&](S s) { return R::addContact(s, contact); });
}

bool TCliRuntimeAddin::addContacts(const TContactList& contacts, int total, int current)
{
    return sendSessionAndCheck([&](S s) { return R::addContacts(s, contacts, total, current); });
}

bool TCliRuntimeAddin::deleteContact(const std::string& contactId)
{
    return sendSessionAndCheck([&](S s) { return R::deleteContact(s, contactId); });
}

bool TCliRuntimeAddin::deleteContacts(const TContactIdListXML& ids)
{
    return sendSessionAndCheck([&](S s) { return R::deleteContacts(s, ids); });
}

bool TCliRuntimeAddin::deleteContactByEmail(const TContact& contact)
{
    return sendSessionAndCheck([&](S s) { return R::deleteContactByEmail(s, contact); });
}

bool TCliRuntimeAddin::updateContactSrcId(const std::string& contactId, const std::string& srcId)
{
    return sendSessionAndCheck([&](S s) { return R::updateContactSrcId(s, contactId, srcId); });
}

bool TCliRuntimeAddin::updateContact(const TContact& contact)
{
    return sendSessionAndCheck([&](S s) { return R::updateContact(s, contact); });
}

bool TCliRuntimeAddin::updateContacts(const TContactList& contacts)
{
    return sendSessionAndCheck([&](S s) { return R::updateContacts(s, contacts); });
}

bool TCliRuntimeAddin::addCalendarEventsBulk(const Events& events, int total, int current)
{
    // Logged before the send, so the line tells of an attempt, not of events the runtime accepted.
    LOG4CXX_INFO(logger(), "adding " << events.size() << " events ");
    return sendSessionAndCheck([&](S s) { return R::addCalendarEventsBulk(s, events, total, current); });
}

bool TCliRuntimeAddin::addCalendarEvents(const Events& events, bool bulk)
{
    LOG4CXX_INFO(logger(), "adding " << events.size() << " events ");
    return sendSessionAndCheck([&](S s) { return R::addCalendarEvents(s, events, bulk); });
}

bool TCliRuntimeAddin::updateCalendarEvents(const std::string& uid, const Events& events, bool bulk)
{
    return sendSessionAndCheck([&](S s) { return R::updateCalendarEvents(s, uid, events, bulk); });
}

bool TCliRuntimeAddin::updateCalendarEventsMultiple(const TModifiedEventsList& events)
{
    return sendSessionAndCheck([&](S s) { return R::updateCalendarEventsMultiple(s, events); });
}

bool TCliRuntimeAddin::deleteCalendarEvents(const std::string& uid, bool bulk)
{
    return sendSessionAndCheck([&](S s) { return R::deleteCalendarEvents(s, uid, bulk); });
}

bool TCliRuntimeAddin::deleteCalendarEventsMultiple(const TCalendarUIDListXML& uids)
{
    return sendSessionAndCheck([&](S s) { return R::deleteCalendarEventsMultiple(s, uids); });
}

bool TCliRuntimeAddin::showUI()
{
    // Nothing is captured: the session id is all this request needs.
    return sendSessionAndCheck([](S s) { return R::showUI(s); });
}

bool TCliRuntimeAddin::createZorbelSpace(const TMeeting& meeting)
{
    return sendSessionAndCheck([&](S s) { return R::createZorbelSpace(s, meeting); });
}

bool TCliRuntimeAddin::syncComplete(bool caughtUp)
{
    // On failure both marks stay, so what was missed is still on record for the next
    // synchronisation.
    if (!sendSessionAndCheck([](S s) { return R::syncComplete(s); }))
        return false;
    // With caughtUp false the runtime has accepted the request and the result is still true, but
    // the flag and the earliest change are kept.
    if (caughtUp) {
        setOutOfSync(false);
        // Zero is the one value that removes the stored time; any later date would be ignored in
        // favour of the earlier one.
        setItemLastModTime(0);
    }
    return true;
}

bool TCliRuntimeAddin::initComplete()
{
    return sendSessionAndCheck([](S s) { return R::initComplete(s); });
}

}
