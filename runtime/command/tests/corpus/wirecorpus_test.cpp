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
};

// The runtime's record for each of the add-in's files. Reading the add-in's
// file and writing it again gives the runtime's file of the same name, and
// the add-in's side reads that back into its own file: values survive both
// ways.
const RecordCase kRecords[] = {
    {"TContact.xml", empty<TContact>},
    {"TContactList.xml", empty<TContactList>},
    {"TContactIdListXML.xml", empty<TContactIdList>},
    {"TSrcIDUpdateList.xml", empty<TSrcIDUpdateList>},
    {"TBuddySummaryListXML.xml", empty<TBuddySumList>},
    {"TMeeting.xml", empty<TMeeting>},
    {"TCalendarEvent.xml", empty<TCalendarEvent>},
    {"Events.xml", empty<TCalendarEventList>},
    {"TModifiedEventsList.xml", empty<TModifiedEventsList>},
    {"TCalendarUIDListXML.xml", empty<TItemUIDList>},
    {"TLoginXML.xml", empty<TLoginXML>},
    {"TZorbelTokenField.xml", empty<TZorbelTokenField>},
    {"TProgressXML.xml", empty<TProgressXML>},
    {"TAccessRequest.xml", empty<TAccessRequest>},
    {"TIncomingRequestList.xml", empty<TIncomingRequestList>},
    {"TStatusEntryListXML.xml", empty<TStatusEntryList>},
    {"TAccountXML.xml", empty<TAccountXML>},
    {"TProfileXML.xml", empty<TProfileXML>},
    {"TStateField.xml", empty<TStateField>},
    {"TUIUpdateTypeField.xml", empty<TUIUpdateTypeField>},
    {"TBookMeetingXML.xml", empty<TBookMeetingList>},
    {"TSynchronizeContactsXML.xml", empty<TSynchronizeContactsXML>},
    {"TEventsXML.xml", empty<TEventsXML>},
    {"TCalendarUpdateXML.xml", empty<TCalendarUpdateXML>},
    {"THandshakeXML.xml", empty<THandshakeXML>},
    {"TShowUIXML.xml", empty<TShowUIXML>},
    {"TSyncContactListStateXML.xml", empty<TSyncContactListStateXML>},
};

TEST(RuntimeWireCorpus, ReadsTheAddinsRecordsAndWritesItsOwnFiles)
{
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(c.file);
        RecordPtr record = c.empty();
        readAddinFile(*record, c.file);
        EXPECT_TRUE(matchesWireCorpus("runtime", c.file, write(*record)));
    }
}

TEST(RuntimeWireCorpus, AddinTextsArriveAsTyped)
{
    TContact contact;
    readAddinFile(contact, "TContact.xml");
    EXPECT_EQ("Ann & <Co>", contact.firstName.get());
    EXPECT_EQ("O'Neil", contact.lastName.get());
    EXPECT_EQ("0000AB12", contact.srcID.get());
    TMeeting meeting;
    readAddinFile(meeting, "TMeeting.xml");
    EXPECT_EQ("Plan <A> & 'B'", meeting.summary.get());
    EXPECT_EQ("Room \"1\"", meeting.location.get());
}

TEST(RuntimeWireCorpus, WritesItsOwnFormsAsStored)
{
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
