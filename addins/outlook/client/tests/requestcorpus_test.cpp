// Every request the add-in sends, written byte for byte as the golden wire
// corpus holds it; the runtime's side reads the same files.
#include "client/tifruntimeaddin.h"

#include "twirecorpus.h"

#include <gtest/gtest.h>

#include <functional>

namespace wexmar {
namespace {

// A fixed id, because it becomes part of the request and the stored files hold it.
const char* const kSession = "17";

// Changing a value here changes several corpus files at once, as the add, update and
// delete-by-email cases share this contact.
TContact contact()
{
    TContact c;
    c.firstName = "Ann";
    // The apostrophe sends a character with a special meaning in XML through the writer.
    c.lastName = "O'Neil";
    c.email.pri = "ann@example.com";
    // The leading zeros must survive, which they do only if the id is handled as text.
    c.srcID.set("0000AB12");
    c.contactID.set("42");
    return c;
}

TIfRuntimeAddin::Events events()
{
    TIfRuntimeAddin::Events list("Events", "Event");
    list.resize(1);
    list.at(0).eventID = "E1";
    list.at(0).srcID = "0000CD34";
    // Constants and not the clock, so the bytes are the same on every run; the end is 3600 above
    // the start.
    list.at(0).dtStart.set(1773057600);
    list.at(0).dtEnd.set(1773061200);
    return list;
}

// Pairs a corpus file with the function that builds its request. The build is put off until the
// loop reaches the case.
struct Case
{
    const char* file;
    std::function<TIfRuntimeAddin::Request()> build;
};

TEST(RequestCorpus, EveryRequestIsWrittenAsStored)
{
    // A new request needs a line here and a file in the corpus. The log-in and the handshake take
    // no session id, and the log-in's password carries an ampersand, angle brackets and an
    // apostrophe to cover escaping.
    const Case cases[] = {
        {"request-AddContact.xml", [] { return TIfRuntimeAddin::addContact(kSession, contact()); }},
        {"request-AddContacts.xml",
         [] {
             TContactList list;
             list.addCopy(contact());
             // The two numbers differ, 250 and 100, so exchanging them would show in the written
             // text.
             return TIfRuntimeAddin::addContacts(kSession, list, 250, 100);
         }},
        {"request-DelContact.xml", [] { return TIfRuntimeAddin::deleteContact(kSession, "42"); }},
        {"request-DelMultipleContacts.xml",
         [] {
             TContactIdListXML ids;
             // Sized first, since at reaches only elements that exist. Two ids show how a repeated
             // element is written, where one would not.
             ids.resize(2);
             ids.at(0) = "42";
             ids.at(1) = "43";
             return TIfRuntimeAddin::deleteContacts(kSession, ids);
         }},
        {"request-DelContactByEmail.xml", [] { return TIfRuntimeAddin::deleteContactByEmail(kSession, contact()); }},
        {"request-UpdateContactSrc.xml", [] { return TIfRuntimeAddin::updateContactSrcId(kSession, "42", "0000AB13"); }},
        {"request-UpdateContact.xml", [] { return TIfRuntimeAddin::updateContact(kSession, contact()); }},
        {"request-UpdateMultipleContacts.xml",
         [] {
             TContactList list;
             list.addCopy(contact());
             return TIfRuntimeAddin::updateContacts(kSession, list);
         }},
        {"request-AddCalendarEventsBulk.xml",
         [] { return TIfRuntimeAddin::addCalendarEventsBulk(kSession, events(), 250, 100); }},
        {"request-AddCalendarEvents.xml", [] { return TIfRuntimeAddin::addCalendarEvents(kSession, events(), false); }},
        {"request-UpdateCalendarEvents.xml",
         [] { return TIfRuntimeAddin::updateCalendarEvents(kSession, "UID1", events(), false); }},
        {"request-UpdateMultipleCalendarEvents.xml",
         [] {
             TModifiedEventsList list;
             // A list within a list: the single entry carries its own uid and a whole event list.
             list.resize(1);
             list.at(0).uid = "UID1";
             list.at(0).events = events();
             return TIfRuntimeAddin::updateCalendarEventsMultiple(kSession, list);
         }},
        {"request-DeleteCalendarEvents.xml", [] { return TIfRuntimeAddin::deleteCalendarEvents(kSession, "UID1", true); }},
        {"request-DeleteMultipleCalendarEvents.xml",
         [] {
             TCalendarUIDListXML uids;
             uids.resize(1);
             uids.at(0) = "UID1";
             return TIfRuntimeAddin::deleteCalendarEventsMultiple(kSession, uids);
         }},
        {"request-ShowUI.xml", [] { return TIfRuntimeAddin::showUI(kSession); }},
        {"request-ZorbelSpace.xml",
         [] {
             TMeeting meeting;
             // Just one recipient's name and the summary are set, so the file also fixes how a
             // meeting's untouched fields are written.
             meeting.recipients.resize(1);
             meeting.recipients.at(0).recipientName = "Bob";
             meeting.summary = "Plan";
             return TIfRuntimeAddin::createZorbelSpace(kSession, meeting);
         }},
        {"request-SyncComplete.xml", [] { return TIfRuntimeAddin::syncComplete(kSession); }},
        {"request-InitComplete.xml", [] { return TIfRuntimeAddin::initComplete(kSession); }},
        {"request-LoginNumbered.xml", [] { return TIfRuntimeAddin::login("ann@example.com", "p&ss<w>'rd"); }},
        {"request-HandshakeNumbered.xml", [] { return TIfRuntimeAddin::handshake(); }},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so no request can carry over anything from the one before.
        TIfRuntimeAddin::Request request = c.build();
        // As the client numbers its transactions.
        request->setClientInfo("TCliRuntimeAddin#1");
        // An expectation and not an assertion: a mismatch is reported with its file name and the
        // remaining cases still run.
        EXPECT_TRUE(matchesWireCorpus("addin", c.file, request->toString())) << c.file;
    }
}

}
}
