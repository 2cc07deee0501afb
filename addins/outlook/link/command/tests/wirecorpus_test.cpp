// The add-in's side of the golden wire corpus: it writes its own files byte
// for byte and reads the runtime's with equal values.
#include "link/base/tstatus.h"
#include "link/command/trequest.h"
#include "link/command/tresponse.h"
#include "link/records/taccountxml.h"
#include "link/records/tcontactlist.h"
#include "link/records/tincomingrequestlist.h"
#include "link/records/tloginxml.h"
#include "link/records/tmeeting.h"
#include "link/records/tmodifiedeventslist.h"
#include "link/records/tprofilexml.h"
#include "link/records/tsharedrecords.h"
#include "link/records/tstatefield.h"
#include "link/records/tstatusentrylistxml.h"
#include "link/records/tuiupdatetypefield.h"

#include "twirecorpus.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace wexmar {
namespace {

using RecordPtr = std::unique_ptr<TSerialXML::Leaf>;

// Gives a record as a whole document, without an envelope. The tests use this text both to match
// stored files and to compare two records by value.
std::string write(const TSerialXML::Leaf& record)
{
    TXMLDoc doc("x");
    TSerialXML::toMessage(record, doc, "/");
    return doc.toString();
}

// A missing file ends just this helper, because ASSERT_FALSE returns from the function it stands
// in. The caller carries on with an unread record, so its own checks usually fail as well; the
// first failure reported names the file.
void readRuntimeFile(TSerialXML::Leaf& record, const std::string& name)
{
    const std::string text = wireCorpusText("runtime", name);
    ASSERT_FALSE(text.empty()) << name;
    TXMLDoc doc("x");
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()) + 1);
    TSerialXML::fromMessage(record, doc, "/");
}

// The names contain "&", "<", ">" and an apostrophe, so the stored files also pin down how text is
// escaped. The contact record, the contact list and the upload envelope share these values: a
// change here affects the stored files of all three.
void fillContact(TContact& c)
{
    c.firstName = "Ann & <Co>";
    c.lastName = "O'Neil";
    c.email.pri = "ann@example.com";
    // The list is sized first, so that at(0) has an item to refer to.
    c.email.alts.resize(1);
    c.email.alts.at(0) = "alt@example.com";
    c.srcID.set("0000AB12");
    c.contactID.set("42");
}

// With withSummary false the summary is never set, which lets the samples cover events with and
// without one.
void fillEvent(TCalendarEvent& e, const char* id, bool withSummary)
{
    e.eventID = id;
    e.dtStart.set(1766000000);
    e.dtEnd.set(1766003600);
    e.srcID = "0000CD34";
    // The leading "::" picks the constant from the global namespace, even if wexmar has one of the
    // same name.
    e.busyStatus.set(::BUSY_TENTATIVE);
    if (withSummary)
        e.summary.set("Plan <A> & 'B'");
}

// The sender's last name is left unset while the recipient has all three fields, so one sample
// covers both a full and a partly filled person. The single request and the incoming list share
// it.
void fillRequest(TAccessRequest& r)
{
    r.contactID = "42";
    r.requestBody.accessLevel.set(ACCESS_FREEBUSY);
    r.requestBody.message = "Hi & <b>";
    r.requestBody.timestamp = "1766000000";
    r.to.value().firstName = "Ann";
    r.to.value().lastName = "O'Neil";
    r.to.value().email = "ann@example.com";
    r.from.value().firstName = "Bo";
    r.from.value().email = "bo@x.org";
    r.accessResponse.value().message = "ok";
    r.userViewed.set(true);
    r.zorbelID.set("abc123");
}

void fillStatusEntry(TStatusEntryXML& s)
{
    s.contactID = "42";
    s.onZorbel.set(true);
    s.localAccess.set(ACCESS_FREEBUSY);
    // Two groups, one with an ampersand, check both repeated items and the escaping inside them.
    s.groups.resize(2);
    s.groups.at(0) = "Friends";
    s.groups.at(1) = "Work & Co";
    s.sentRequest.value().time = "1766000000";
    s.sentRequest.value().state.set(TSentRequestStatus::SENDING);
}

// Makes a default-constructed record. Being a plain function once R is named, it can go straight
// into the table; the Events list needs constructor arguments and so uses a lambda. The record is
// later destroyed through a Leaf pointer, which requires a virtual destructor in Leaf.
template <class R>
RecordPtr empty()
{
    return std::make_unique<R>();
}

// Joins a corpus file name to two factories. The table holds factories instead of records so that
// each test works on new objects and can't see values another test left behind.
struct RecordCase
{
    // The same name is looked up in the "addin" set when writing and in the "runtime" set when
    // reading.
    const char* file;
    // The target for reading. It must not carry sample values, or a field the reader fails to pick
    // up would go unnoticed.
    std::function<RecordPtr()> empty;
    std::function<RecordPtr()> sample;
};

// One sample of every record; the runtime's files of the same names hold the
// same values in the runtime's form.
const RecordCase kRecords[] = {
    {"TContact.xml", empty<TContact>, [] { auto r = std::make_unique<TContact>(); fillContact(*r); return r; }},
    {"TContactList.xml", empty<TContactList>, [] {
         auto r = std::make_unique<TContactList>();
         r->resize(2);
         fillContact(r->at(0));
         // The second contact has just a first name and a primary address, so a sparse item is
         // tested beside a full one.
         r->at(1).firstName = "Bo";
         r->at(1).email.pri = "bo@x.org";
         return r;
     }},
    {"TContactIdListXML.xml", empty<TContactIdListXML>, [] {
         auto r = std::make_unique<TContactIdListXML>();
         r->resize(2);
         r->at(0) = "42";
         r->at(1) = "43";
         return r;
     }},
    {"TSrcIDUpdateList.xml", empty<TSrcIDUpdateList>, [] {
         auto r = std::make_unique<TSrcIDUpdateList>();
         r->resize(1);
         r->at(0).contactID = "42";
         r->at(0).srcID = "0000AB12";
         return r;
     }},
    {"TBuddySummaryListXML.xml", empty<TBuddySummaryListXML>, [] {
         auto r = std::make_unique<TBuddySummaryListXML>();
         r->resize(1);
         r->at(0).contactID = "42";
         // The "&" between the query parameters has to be escaped in the XML and come back as a
         // single character.
         r->at(0).freeBusyURL = "http://127.0.0.1:9150/fb/42?a=1&b=2";
         return r;
     }},
    {"TMeeting.xml", empty<TMeeting>, [] {
         auto r = std::make_unique<TMeeting>();
         r->recipients.resize(2);
         r->recipients.at(0).recipientName = "Bo Li";
         r->recipients.at(0).email = "bo@x.org";
         r->recipients.at(1).recipientName = "Cy";
         r->recipients.at(1).email = "cy@y.org";
         r->timeslot.start = "20261217T090000Z";
         r->timeslot.end = "20261217T100000Z";
         r->summary = "Plan <A> & 'B'";
         r->location = "Room \"1\"";
         r->eventID = "guid-1";
         return r;
     }},
    {"TCalendarEvent.xml", empty<TCalendarEvent>, [] {
         auto r = std::make_unique<TCalendarEvent>();
         fillEvent(*r, "ev-1", true);
         return r;
     }},
    {"Events.xml", [] { return std::make_unique<TSerialXML::List<TCalendarEvent>>("Events", "Event"); }, [] {
         // Both factories must pass the same two tags, because the reading test compares the texts
         // the two records produce.
         auto r = std::make_unique<TSerialXML::List<TCalendarEvent>>("Events", "Event");
         r->resize(2);
         fillEvent(r->at(0), "ev-1", true);
         fillEvent(r->at(1), "ev-2", false);
         // Replaces the BUSY_TENTATIVE that fillEvent has just set, so the two events differ in
         // busy status as well as in summary.
         r->at(1).busyStatus.set(::BUSY_FREE);
         return r;
     }},
    {"TModifiedEventsList.xml", empty<TModifiedEventsList>, [] {
         auto r = std::make_unique<TModifiedEventsList>();
         r->resize(1);
         // A list within a list: the outer item must exist before its own events can be sized and
         // filled.
         r->at(0).events.resize(1);
         fillEvent(r->at(0).events.at(0), "ev-1", false);
         r->at(0).uid = "0000CD34";
         return r;
     }},
    {"TCalendarUIDListXML.xml", empty<TCalendarUIDListXML>, [] {
         auto r = std::make_unique<TCalendarUIDListXML>();
         r->resize(1);
         r->at(0) = "0000CD34";
         return r;
     }},
    {"TLoginXML.xml", empty<TLoginXML>, [] {
         auto r = std::make_unique<TLoginXML>();
         r->pwd = "p&ss<w>'rd";
         r->email = "ann@example.com";
         return r;
     }},
    {"TZorbelTokenField.xml", empty<TZorbelTokenField>, [] {
         auto r = std::make_unique<TZorbelTokenField>();
         *r = "17";
         return r;
     }},
    {"TProgressXML.xml", empty<TProgressXML>, [] {
         auto r = std::make_unique<TProgressXML>();
         r->cur.set(3);
         r->tot.set(10);
         return r;
     }},
    {"TAccessRequest.xml", empty<TAccessRequest>, [] {
         auto r = std::make_unique<TAccessRequest>();
         fillRequest(*r);
         return r;
     }},
    {"TIncomingRequestList.xml", empty<TIncomingRequestList>, [] {
         auto r = std::make_unique<TIncomingRequestList>();
         r->resize(1);
         fillRequest(r->at(0));
         return r;
     }},
    {"TStatusEntryListXML.xml", empty<TStatusEntryListXML>, [] {
         auto r = std::make_unique<TStatusEntryListXML>();
         r->resize(1);
         fillStatusEntry(r->at(0));
         return r;
     }},
    {"TAccountXML.xml", empty<TAccountXML>, [] {
         auto r = std::make_unique<TAccountXML>();
         r->pwd = "p&ss";
         r->firstName = "Ann";
         r->lastName = "O'Neil";
         r->email.pri = "ann@example.com";
         return r;
     }},
    {"TProfileXML.xml", empty<TProfileXML>, [] {
         auto r = std::make_unique<TProfileXML>();
         // Fills single fields at different depths, from work.title down to work.org.orgName and
         // home.adr.street, so that nested elements are covered without filling the whole profile.
         r->work.title = "Chef";
         r->work.org.orgName = "Acme & Co";
         r->work.tel.voice = "+1 555 0100";
         r->home.adr.street = "1 Main St";
         return r;
     }},
    {"TStateField.xml", empty<TStateField>, [] {
         auto r = std::make_unique<TStateField>();
         *r = std::string("CONNECTED");
         return r;
     }},
    {"TUIUpdateTypeField.xml", empty<TUIUpdateTypeField>, [] {
         auto r = std::make_unique<TUIUpdateTypeField>();
         *r = std::string("FEATURES");
         return r;
     }},
    {"TBookMeetingXML.xml", empty<TBookMeetingXML>, [] {
         auto r = std::make_unique<TBookMeetingXML>();
         r->resize(1);
         r->at(0).contactID = "42";
         return r;
     }},
    {"TSynchronizeContactsXML.xml", empty<TSynchronizeContactsXML>, [] {
         auto r = std::make_unique<TSynchronizeContactsXML>();
         r->sessionID = "17";
         return r;
     }},
    {"TEventsXML.xml", empty<TEventsXML>, [] {
         auto r = std::make_unique<TEventsXML>();
         r->incomingRequests.set(2);
         r->newFeatures.set(1);
         return r;
     }},
    {"TCalendarUpdateXML.xml", empty<TCalendarUpdateXML>, [] {
         auto r = std::make_unique<TCalendarUpdateXML>();
         r->timestamp = "1766000000";
         return r;
     }},
    {"THandshakeXML.xml", empty<THandshakeXML>, empty<THandshakeXML>},
    {"TShowUIXML.xml", empty<TShowUIXML>, empty<TShowUIXML>},
    {"TSyncContactListStateXML.xml", empty<TSyncContactListStateXML>, empty<TSyncContactListStateXML>},
};

TEST(AddinWireCorpus, WritesItsRecordsAsStored)
{
    for (const RecordCase& c : kRecords) {
        // The checks are the same for each record, so this is what names the file in a failure.
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(matchesWireCorpus("addin", c.file, write(*c.sample())));
    }
}

TEST(AddinWireCorpus, ReadsTheRuntimesRecordsWithEqualValues)
{
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(c.file);
        RecordPtr record = c.empty();
        readRuntimeFile(*record, c.file);
        // Both sides are written by the add-in's own code, so differences of form in the runtime's
        // file cancel out and the values are what is compared. A value the reader missed shows up
        // because the sample has it and the record doesn't.
        EXPECT_EQ(write(*c.sample()), write(*record));
    }
}

TEST(AddinWireCorpus, RuntimeContactWithCDATANamesAndAStatus)
{
    TContact contact;
    readRuntimeFile(contact, "TContact-status.xml");
    EXPECT_EQ("Ann & <Co>", contact.firstName.get());
    // "]]>" ends a CDATA section and can't stand inside one, which makes this name a hard case for
    // getting the text back whole.
    EXPECT_EQ("O'Neil ]]> x", contact.lastName.get());
    EXPECT_EQ("ann@example.com", contact.email.pri.get());
    EXPECT_EQ("42", contact.contactID.get());
    EXPECT_EQ("0000AB12", contact.srcID.get());
    // Contact has no place for the runtime's extra Status, so it must not reappear when the record
    // is written again.
    EXPECT_EQ(std::string::npos, write(contact).find("Status"));
}

TEST(AddinWireCorpus, RuntimeEventWithoutTypeReadsFB)
{
    TCalendarEvent fresh;
    readRuntimeFile(fresh, "TCalendarEvent.xml");
    // The record is new, so FB is the value it keeps when the file gives no type.
    EXPECT_EQ(TCalendarEvent::FB, fresh.type.get());
    EXPECT_EQ(1766000000, fresh.dtStart.get());
    EXPECT_EQ("Plan <A> & 'B'", fresh.summary.value().get());
}

TEST(AddinWireCorpus, RuntimeMeetingRecipientTagItems)
{
    TMeeting meeting;
    readRuntimeFile(meeting, "TMeeting.xml");
    // Stops the test here on a wrong count, because the lines below index both items.
    ASSERT_EQ(2u, meeting.recipients.size());
    EXPECT_EQ("Bo Li", meeting.recipients.at(0).recipientName.get());
    EXPECT_EQ("cy@y.org", meeting.recipients.at(1).email.get());
    // The field recipientName travels as "Name", and each item as "RecipientTag"; the check looks
    // for these tags in what the add-in writes back.
    EXPECT_NE(std::string::npos, write(meeting).find("<Recipients><RecipientTag><Name>Bo Li</Name>"));
}

TEST(AddinWireCorpus, RuntimeStatusEntryAndProfileExtrasAreIgnored)
{
    TStatusEntryXML entry;
    readRuntimeFile(entry, "TStatusEntryXML-extras.xml");
    EXPECT_EQ("42", entry.contactID.get());
    // The full name must still be empty after the read, while the known fields around it are
    // filled.
    EXPECT_EQ("", entry.fullName.get());
    EXPECT_EQ(TSentRequestStatus::SENDING, entry.sentRequest.value().state.get());
    TProfileXML profile;
    readRuntimeFile(profile, "TProfileXML-names.xml");
    EXPECT_EQ("Chef", profile.work.title.get());
}

// Differs from the TLoginXML sample in the capitals of the address, so the stored request also
// shows that writing keeps letter case. Using the sample's lower-case address here would no longer
// match that file.
void fillAddinLogin(TLoginXML& login)
{
    login.pwd = "p&ss<w>'rd";
    login.email = "Ann@Example.com";
}

TEST(AddinWireCorpus, WritesItsEnvelopesAsStored)
{
    TLoginXML login;
    fillAddinLogin(login);
    TRequest loginRequest("/Login", "POST", &login);
    loginRequest.setClientInfo("TCliRuntimeAddin");
    EXPECT_TRUE(matchesWireCorpus("addin", "request-Login.xml", loginRequest.toString()));

    // Built without a record, so the request element carries its type and method but no body.
    TRequest handshake("/Handshake", "POST");
    handshake.setAsync();
    handshake.setClientInfo("TCliRuntimeAddin");
    EXPECT_TRUE(matchesWireCorpus("addin", "request-Handshake.xml", handshake.toString()));

    TContact contact;
    fillContact(contact);
    TRequest upload("/Session/17/Contacts/AddIn", "POST", &contact);
    upload.setClientInfo("TCliRuntimeAddin");
    EXPECT_TRUE(matchesWireCorpus("addin", "request-Contacts-AddIn.xml", upload.toString()));

    // failureStatus(400) stands in for the codes without a word of their own and yields the
    // "UNKNOWN_ERROR" file. The other five each have their own word and so their own file.
    const int32_t codes[] = {STATUS_OK, failureStatus(401), failureStatus(404), failureStatus(409),
                             failureStatus(500), failureStatus(400)};
    for (int32_t code : codes) {
        TResponse answer;
        answer.setStatus(code, 0);
        answer.setClientInfo("TCliAddin");
        // The file name comes from the word just written: failureStatus(404) is compared with
        // "answer-NOT_FOUND.xml". A wrong word would therefore also look up the wrong file.
        EXPECT_TRUE(matchesWireCorpus("addin", "answer-" + answer.getStatusWord(0) + ".xml", answer.toString()));
    }
}

struct AnswerCase
{
    const char* word;
    int32_t status;
};

TEST(AddinWireCorpus, ReadsTheRuntimesAnswers)
{
    // Eight words arrive but five statuses come out: "BAD_REQUEST", "REQUEST_TIMEOUT" and
    // "UNKNOWN_ERROR" read as failureStatus(500), the same as "FAIL".
    const AnswerCase cases[] = {
        {"SUCCESS", STATUS_OK},
        {"BAD_REQUEST", failureStatus(500)},
        {"UNAUTHORIZED", failureStatus(401)},
        {"NOT_FOUND", failureStatus(404)},
        {"REQUEST_TIMEOUT", failureStatus(500)},
        {"CONFLICT", failureStatus(409)},
        {"FAIL", failureStatus(500)},
        {"UNKNOWN_ERROR", failureStatus(500)},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string text = wireCorpusText("runtime", std::string("answer-") + c.word + ".xml");
        // Ends the whole test at the first missing file, so the words after it are not checked in
        // that run.
        ASSERT_FALSE(text.empty());
        TCommandMsgBase answer;
        answer.fromBuffer(text.c_str(), static_cast<int>(text.size()) + 1);
        // The word is checked apart from the status because it still tells apart answers that
        // share failureStatus(500).
        EXPECT_EQ(c.word, answer.getStatusWord(0));
        EXPECT_EQ(c.status, answer.getStatus(0));
        EXPECT_EQ("TCliRuntimeAddin", answer.getClientInfo());
        TZorbelTokenField token;
        answer.getBody(&token, 0);
        // The success answer is the one expected to carry a token. For the failures the new field
        // must stay empty, since getBody leaves a record alone when its element is missing.
        EXPECT_EQ(c.status == STATUS_OK ? "17" : "", token.get());
    }
}

TEST(AddinWireCorpus, ReadsTheRuntimesLoginRequest)
{
    const std::string text = wireCorpusText("runtime", "request-Login.xml");
    ASSERT_FALSE(text.empty());
    // The base class is enough for reading: the element's tag is taken from the parsed message,
    // not from the type of the object.
    TCommandMsgBase request;
    request.fromBuffer(text.c_str(), static_cast<int>(text.size()) + 1);
    EXPECT_EQ("/Login", request.getElementType(0));
    EXPECT_EQ("POST", request.getElementMethod(0));
    // An answer carries the client name of the request it belongs to. Requests from the runtime
    // and the add-in's answers say "TCliAddin"; requests from the add-in and the runtime's answers
    // say "TCliRuntimeAddin".
    EXPECT_EQ("TCliAddin", request.getClientInfo());
    EXPECT_FALSE(request.isAsync());
    TLoginXML login;
    request.getBody(&login, 0);
    EXPECT_EQ("p&ss<w>'rd", login.pwd.get());
    EXPECT_EQ("ann@example.com", login.email.get());
}

}
}
