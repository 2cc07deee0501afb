// The runtime's side of the golden wire corpus shared with the add-in: it
// writes its own files byte for byte and reads the add-in's with equal values.
#include "command/tcommandmsgbase.h"
#include "command/tcommandstatus.h"
#include "command/trequest.h"
#include "command/tresponse.h"
#include "xml/taccessrequest.h"
#include "xml/taccountxml.h"
#include "xml/tbookmeetinglist.h"
#include "xml/tbuddysumlist.h"
#include "xml/tcalendarmodifiedevents.h"
#include "xml/tcalendarupdatexml.h"
#include "xml/tcontactidfield.h"
#include "xml/tcontactlist.h"
#include "xml/tcontactsrcidupdatexml.h"
#include "xml/teventsxml.h"
#include "xml/thandshakexml.h"
#include "xml/tloginxml.h"
#include "xml/tmeeting.h"
#include "xml/tprofilexml.h"
#include "xml/tprogressxml.h"
#include "xml/tserialxml.h"
#include "xml/tshowuixml.h"
#include "xml/tstatefield.h"
#include "xml/tstatusentrylist.h"
#include "xml/tsynccontactliststatexml.h"
#include "xml/tsynchronizecontactsxml.h"
#include "xml/tuiupdatetypefield.h"
#include "xml/tzorbeltokenfield.h"

#include "twirecorpus.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using RecordPtr = std::unique_ptr<TSerialXML::Leaf>;

std::string write(const TSerialXML::Leaf& record)
{
    TXMLDoc doc("");
    TSerialXML::toMessage(record, doc, "/");
    return doc.toString();
}

void readAddinFile(TSerialXML::Leaf& record, const std::string& name)
{
    const std::string text = wireCorpusText("addin", name);
    ASSERT_FALSE(text.empty()) << name;
    TXMLDoc doc("");
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()) + 1);
    TSerialXML::fromMessage(record, doc, "/");
}

std::unique_ptr<TCommandMsgBase> addinMessage(const std::string& name)
{
    const std::string text = wireCorpusText("addin", name);
    TXMLDoc doc("");
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()) + 1);
    return TCommandMsgBase::copyOf(doc);
}

void fillContact(TContact& c)
{
    c.firstName = "Ann & <Co>";
    c.lastName = "O'Neil";
    c.email.pri = "Ann@Example.com";
    c.email.alts.resize(1);
    c.email.alts.at(0) = "alt@example.com";
    c.srcID.set("0000AB12");
    c.contactID.set("42");
}

void fillEvent(TCalendarEvent& e, const char* id, bool withSummary)
{
    e.eventID = id;
    e.dtStart.set(1766000000);
    e.dtEnd.set(1766003600);
    e.srcID = "0000CD34";
    e.busyStatus = BUSY_TENTATIVE;
    if (withSummary)
        e.summary.set("Plan <A> & 'B'");
}

void fillRequest(TAccessRequest& r)
{
    r.contactID = "42";
    r.requestBody.accessLevel = ACCESS_FREEBUSY;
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
    s.localAccess = ACCESS_FREEBUSY;
    s.groups.resize(2);
    s.groups.at(0) = "Friends";
    s.groups.at(1) = "Work & Co";
    s.sentRequest.value().time = "1766000000";
    s.sentRequest.value().state = TSentRequestStatus::SENDING;
}

void fillProfile(TProfileXML& p)
{
    p.work.title = "Chef";
    p.work.org.orgName = "Acme & Co";
    p.work.tel.voice = "+1 555 0100";
    p.home.adr.street = "1 Main St";
}

template <class R>
RecordPtr empty()
{
    return std::make_unique<R>();
}

struct RecordCase
{
    const char* file;
    std::function<RecordPtr()> empty;
    std::function<RecordPtr()> sample;
};

// The same values as the add-in's files of the same names, in the runtime's form.
const RecordCase kRecords[] = {
    {"TContact.xml", empty<TContact>, [] { auto r = std::make_unique<TContact>(); fillContact(*r); return r; }},
    {"TContactList.xml", empty<TContactList>, [] {
         auto r = std::make_unique<TContactList>();
         r->resize(2);
         fillContact(r->at(0));
         r->at(1).firstName = "Bo";
         r->at(1).email.pri = "bo@x.org";
         return r;
     }},
    {"TContactIdListXML.xml", empty<TContactIdList>, [] {
         auto r = std::make_unique<TContactIdList>();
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
    {"TBuddySummaryListXML.xml", empty<TBuddySumList>, [] {
         auto r = std::make_unique<TBuddySumList>();
         r->resize(1);
         r->at(0).contactID = "42";
         r->at(0).freeBusyURL = "http://127.0.0.1:9150/fb/42?a=1&b=2";
         return r;
     }},
    {"TMeeting.xml", empty<TMeeting>, [] {
         auto r = std::make_unique<TMeeting>();
         r->recipients.resize(2);
         r->recipients.at(0).recipientName = "Bo Li";
         r->recipients.at(0).email = "Bo@X.org";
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
    {"Events.xml", empty<TCalendarEventList>, [] {
         auto r = std::make_unique<TCalendarEventList>();
         r->resize(2);
         fillEvent(r->at(0), "ev-1", true);
         fillEvent(r->at(1), "ev-2", false);
         r->at(1).busyStatus = BUSY_FREE;
         return r;
     }},
    {"TModifiedEventsList.xml", empty<TModifiedEventsList>, [] {
         auto r = std::make_unique<TModifiedEventsList>();
         r->resize(1);
         r->at(0).events.resize(1);
         fillEvent(r->at(0).events.at(0), "ev-1", false);
         r->at(0).uid = "0000CD34";
         return r;
     }},
    {"TCalendarUIDListXML.xml", empty<TItemUIDList>, [] {
         auto r = std::make_unique<TItemUIDList>();
         r->resize(1);
         r->at(0) = "0000CD34";
         return r;
     }},
    {"TLoginXML.xml", empty<TLoginXML>, [] {
         auto r = std::make_unique<TLoginXML>();
         r->pwd = "p&ss<w>'rd";
         r->email = "Ann@Example.com";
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
    {"TStatusEntryListXML.xml", empty<TStatusEntryList>, [] {
         auto r = std::make_unique<TStatusEntryList>();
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
         fillProfile(*r);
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
    {"TBookMeetingXML.xml", empty<TBookMeetingList>, [] {
         auto r = std::make_unique<TBookMeetingList>();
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

TEST(RuntimeWireCorpus, WritesItsRecordsAsStored)
{
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(matchesWireCorpus("runtime", c.file, write(*c.sample())));
    }
    TContact contact;
    fillContact(contact);
    contact.lastName = "O'Neil ]]> x";
    contact.status = "110";
    EXPECT_TRUE(matchesWireCorpus("runtime", "TContact-status.xml", write(contact)));
    TStatusEntryXML entry;
    fillStatusEntry(entry);
    entry.zorbelID = "zid-1";
    entry.recvRequest.set(true);
    EXPECT_TRUE(matchesWireCorpus("runtime", "TStatusEntryXML-extras.xml", write(entry)));
    TProfileXML profile;
    fillProfile(profile);
    profile.firstName = "Ann";
    profile.lastName = "O'Neil";
    EXPECT_TRUE(matchesWireCorpus("runtime", "TProfileXML-names.xml", write(profile)));
}

TEST(RuntimeWireCorpus, ReadsTheAddinsRecordsWithEqualValues)
{
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(c.file);
        RecordPtr record = c.empty();
        readAddinFile(*record, c.file);
        EXPECT_EQ(write(*c.sample()), write(*record));
    }
}

TEST(RuntimeWireCorpus, AddinEventTypeIsIgnored)
{
    TCalendarEvent event;
    readAddinFile(event, "TCalendarEvent.xml");
    EXPECT_EQ(std::string::npos, write(event).find("Type"));
    EXPECT_EQ("Plan <A> & 'B'", event.summary.get());
}

TEST(RuntimeWireCorpus, WritesItsEnvelopesAsStored)
{
    TLoginXML login;
    login.pwd = "p&ss<w>'rd";
    login.email = "Ann@Example.com";
    TRequest request("/Login", "POST", &login);
    request.setClientInfo("TCliAddin");
    EXPECT_TRUE(matchesWireCorpus("runtime", "request-Login.xml", request.toString()));

    const int codes[] = {StatusSuccess, StatusBadRequest, StatusUnauthorized, StatusNotFound,
                         StatusRequestTimeout, StatusConflict, StatusFail, 999};
    for (int code : codes) {
        TZorbelTokenField token;
        token = "17";
        TResponse answer(code, nullptr, code == StatusSuccess ? &token : nullptr);
        answer.setClientInfo("TCliRuntimeAddin");
        EXPECT_TRUE(matchesWireCorpus("runtime", "answer-" + statusToWord(code) + ".xml", answer.toString()));
    }
}

struct AnswerCase
{
    const char* word;
    int status;
};

TEST(RuntimeWireCorpus, ReadsTheAddinsAnswers)
{
    const AnswerCase cases[] = {
        {"SUCCESS", StatusSuccess},
        {"UNAUTHORIZED", StatusUnauthorized},
        {"NOT_FOUND", StatusNotFound},
        {"CONFLICT", StatusConflict},
        {"FAIL", StatusFail},
        {"UNKNOWN_ERROR", StatusFail},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.word);
        auto answer = addinMessage(std::string("answer-") + c.word + ".xml");
        EXPECT_EQ("TRes", answer->getPartName());
        EXPECT_EQ(c.status, answer->getStatus(0));
        EXPECT_EQ("TCliAddin", answer->getClientInfo());
    }
}

TEST(RuntimeWireCorpus, ReadsTheAddinsRequests)
{
    auto login = addinMessage("request-Login.xml");
    EXPECT_EQ("/Login", login->findType());
    EXPECT_EQ("POST", login->findMethod());
    EXPECT_EQ("TCliRuntimeAddin", login->getClientInfo());
    EXPECT_FALSE(login->isAsync());
    EXPECT_TRUE(login->isEncrypted(false));
    TLoginXML body;
    login->getBody(&body);
    EXPECT_EQ("p&ss<w>'rd", body.pwd.get());
    EXPECT_EQ("ann@example.com", body.email.get());

    auto handshake = addinMessage("request-Handshake.xml");
    EXPECT_EQ("/Handshake", handshake->findType());
    EXPECT_TRUE(handshake->isAsync());

    auto upload = addinMessage("request-Contacts-AddIn.xml");
    EXPECT_EQ("/Session/17/Contacts/AddIn", upload->findType());
    TContact contact;
    ASSERT_TRUE(upload->hasBody(contact));
    upload->getBody(&contact);
    EXPECT_EQ("Ann & <Co>", contact.firstName.get());
    EXPECT_EQ("42", contact.contactID.get());
}

}
