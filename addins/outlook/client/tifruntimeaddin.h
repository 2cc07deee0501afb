/*
 * Declares the factories that turn the client's data into requests for the runtime. Each gives
 * back a new request that the caller owns and has to send. The class holds no state, so a result
 * depends on the arguments alone and the calls need no order among themselves.
 */
#pragma once
#include "link/command/trequest.h"
#include "link/records/tcalendarevent.h"
#include "link/records/tcontact.h"
#include "link/records/tcontactlist.h"
#include "link/records/tmeeting.h"
#include "link/records/tmodifiedeventslist.h"
#include "link/records/tsharedrecords.h"

#include <memory>
#include <string>

namespace wexmar {

// The requests the add-in sends to the runtime. Every one but the log-in and
// the handshake addresses a session: "/Session/" + id + "/" + its path.
class TIfRuntimeAddin
{
public:
    using Request = std::unique_ptr<TRequest>;
    using Events = TSerialXML::List<TCalendarEvent>;

    static Request login(const std::string& email, const std::string& password);
    static Request handshake();
    static Request addContact(const std::string& session, const TContact& contact);
    // Both counts are plain ints, total first; swapped arguments would compile unnoticed.
    static Request addContacts(const std::string& session, const TContactList& contacts, int total, int current);
    // Takes the contact's own id, where updateContact() goes by the mail client's.
    static Request deleteContact(const std::string& session, const std::string& contactId);
    static Request deleteContacts(const std::string& session, const TContactIdListXML& ids);
    static Request deleteContactByEmail(const std::string& session, const TContact& contact);
    // The contact's id comes first, then the mail client's id to store for it; both are strings,
    // so the compiler does not catch a swap.
    static Request updateContactSrcId(const std::string& session, const std::string& contactId,
                                      const std::string& srcId);
    // The URL names the contact by its mail-client id ("SrcID").
    static Request updateContact(const std::string& session, const TContact& contact);
    static Request updateContacts(const std::string& session, const TContactList& contacts);
    // Has no bulk argument because it sends the flag as true.
    static Request addCalendarEventsBulk(const std::string& session, const Events& events, int total, int current);
    static Request addCalendarEvents(const std::string& session, const Events& events, bool bulk);
    static Request updateCalendarEvents(const std::string& session, const std::string& uid, const Events& events,
                                        bool bulk);
    static Request updateCalendarEventsMultiple(const std::string& session, const TModifiedEventsList& events);
    // Names one uid in the URL; deleteCalendarEventsMultiple() sends a list in the body instead.
    static Request deleteCalendarEvents(const std::string& session, const std::string& uid, bool bulk);
    static Request deleteCalendarEventsMultiple(const std::string& session, const TCalendarUIDListXML& uids);
    static Request showUI(const std::string& session);
    static Request createZorbelSpace(const std::string& session, const TMeeting& meeting);
    static Request syncComplete(const std::string& session);
    static Request initComplete(const std::string& session);
};

}
