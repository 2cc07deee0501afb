/*
 * Builds the client's requests to the runtime: each factory makes a TRequest from a URL, a method
 * and, where needed, a record as its body, and hands it to the caller unsent. Those bound to a
 * session go through session(), which sets the URL; addBulk() and addProgress() then give further
 * records to the finished request.
 */
#include "client/tifruntimeaddin.h"

#include "link/records/tloginxml.h"
#include "link/xml/tserialxml_bool.h"

namespace wexmar {
namespace {

using Request = TIfRuntimeAddin::Request;

// The path comes without a leading slash: id "7" and path "ShowUI" give "/Session/7/ShowUI". The
// body stays null for requests that carry no record.
Request session(const std::string& id, const std::string& path, const char* method,
                const TSerialXML::Leaf* body = nullptr)
{
    return std::make_unique<TRequest>("/Session/" + id + "/" + path, method, body);
}

// The flag is written for false as well as for true, so the request states it either way.
void addBulk(TRequest& request, bool bulk)
{
    TSerialXML::Bool flag("Bulk");
    flag.set(bulk);
    request.setBody(flag);
}

// The numbers go in as given; their range is up to the caller.
void addProgress(TRequest& request, int total, int current)
{
    TProgressXML progress;
    progress.tot.set(total);
    progress.cur.set(current);
    request.setBody(progress);
}

}

// The credentials travel in the body record, not in the URL.
Request TIfRuntimeAddin::login(const std::string& email, const std::string& password)
{
    TLoginXML body;
    body.pwd = password;
    body.email = email;
    return std::make_unique<TRequest>("/Login", "POST", &body);
}

Request TIfRuntimeAddin::handshake()
{
    auto request = std::make_unique<TRequest>("/Handshake", "POST");
    // This is the one request here marked asynchronous; the others keep what the constructor sets.
    request->setAsync();
    return request;
}

Request TIfRuntimeAddin::addContact(const std::string& s, const TContact& contact)
{
    return session(s, "Contacts/AddIn", "POST", &contact);
}

Request TIfRuntimeAddin::addContacts(const std::string& s, const TContactList& contacts, int total, int current)
{
    Request request = session(s, "Contacts/AddIn-Multiple", "POST", &contacts);
    addProgress(*request, total, current);
    return request;
}

// The id stands inside the path: contact "c5" in session "7" gives
// "/Session/7/Contacts/AddIn/c5/Contact".
Request TIfRuntimeAddin::deleteContact(const std::string& s, const std::string& contactId)
{
    return session(s, "Contacts/AddIn/" + contactId + "/Contact", "DELETE");
}

// The ids travel in a body, and the request is a POST to a path of its own, unlike the DELETE for
// a single contact.
Request TIfRuntimeAddin::deleteContacts(const std::string& s, const TContactIdListXML& ids)
{
    return session(s, "Contacts/AddIn/DelMultiple", "POST", &ids);
}

Request TIfRuntimeAddin::deleteContactByEmail(const std::string& s, const TContact& contact)
{
    return session(s, "Contacts/AddIn/DelByEmail", "POST", &contact);
}

Request TIfRuntimeAddin::updateContactSrcId(const std::string& s, const std::string& contactId,
                                            const std::string& srcId)
{
    TSrcIDUpdateList updates;
    // The record is a list even for one contact, and its single entry must exist before at(0) can
    // fill it.
    updates.resize(1);
    updates.at(0).contactID = contactId;
    updates.at(0).srcID = srcId;
    return session(s, "Contacts/AddIn/UpdateSrc", "POST", &updates);
}

Request TIfRuntimeAddin::updateContact(const std::string& s, const TContact& contact)
{
    // The field is read only when present. A contact without it still gives a request, with an
    // empty part where the id would stand.
    const std::string srcId = contact.srcID.isPresent() ? contact.srcID.get() : std::string();
    return session(s, "Contacts/AddIn/" + srcId + "/Contact", "PUT", &contact);
}

Request TIfRuntimeAddin::updateContacts(const std::string& s, const TContactList& contacts)
{
    return session(s, "Contacts/AddIn/UpdateMultiple", "POST", &contacts);
}

// Posts to the same path as addCalendarEvents(), but with the flag fixed to true and a progress
// record after it.
Request TIfRuntimeAddin::addCalendarEventsBulk(const std::string& s, const Events& events, int total, int current)
{
    Request request = session(s, "CalendarEvents", "POST", &events);
    addBulk(*request, true);
    addProgress(*request, total, current);
    return request;
}

Request TIfRuntimeAddin::addCalendarEvents(const std::string& s, const Events& events, bool bulk)
{
    Request request = session(s, "CalendarEvents", "POST", &events);
    addBulk(*request, bulk);
    return request;
}

// Shares its path with deleteCalendarEvents() and differs by method: "u1" in session "7" is
// "/Session/7/CalendarEvents/u1" for both.
Request TIfRuntimeAddin::updateCalendarEvents(const std::string& s, const std::string& uid, const Events& events,
                                              bool bulk)
{
    Request request = session(s, "CalendarEvents/" + uid, "PUT", &events);
    addBulk(*request, bulk);
    return request;
}

Request TIfRuntimeAddin::updateCalendarEventsMultiple(const std::string& s, const TModifiedEventsList& events)
{
    return session(s, "CalendarUpdateMultiple", "POST", &events);
}

Request TIfRuntimeAddin::deleteCalendarEvents(const std::string& s, const std::string& uid, bool bulk)
{
    Request request = session(s, "CalendarEvents/" + uid, "DELETE");
    addBulk(*request, bulk);
    return request;
}

Request TIfRuntimeAddin::deleteCalendarEventsMultiple(const std::string& s, const TCalendarUIDListXML& uids)
{
    return session(s, "CalendarDelMultiple", "POST", &uids);
}

Request TIfRuntimeAddin::showUI(const std::string& s)
{
    return session(s, "ShowUI", "POST");
}

Request TIfRuntimeAddin::createZorbelSpace(const std::string& s, const TMeeting& meeting)
{
    return session(s, "ZorbelSpace", "POST", &meeting);
}

// The server's tests expect the out-of-sync mark to stay when this request is answered "FAIL".
Request TIfRuntimeAddin::syncComplete(const std::string& s)
{
    return session(s, "SyncComplete", "POST");
}

Request TIfRuntimeAddin::initComplete(const std::string& s)
{
    return session(s, "InitComplete", "POST");
}

}
