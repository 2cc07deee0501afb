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
#include "xml/tcalendarevent.h"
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

// Puts the record into a fresh document at the root, so that the text holds this record alone and
// can be compared byte for byte with a stored file.
std::string write(const TSerialXML::Leaf& record)
{
    TXMLDoc doc("");
    TSerialXML::toMessage(record, doc, "/");
    return doc.toString();
}

// The fatal assertion leaves only this helper. A caller goes on with the record as it was, so a
// missing file marks the test as failed without ending it.
void readAddinFile(TSerialXML::Leaf& record, const std::string& name)
{
    const std::string text = wireCorpusText("addin", name);
    ASSERT_FALSE(text.empty()) << name;
    TXMLDoc doc("");
    // The length handed over counts the terminating zero of c_str(), hence the + 1.
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()) + 1);
    TSerialXML::fromMessage(record, doc, "/");
}

// Returns a message that is used after the local document is gone, so it has to be the copy made
// by copyOf. As the function returns a value, no fatal assertion can be used in it.
std::unique_ptr<TCommandMsgBase> addinMessage(const std::string& name)
{
    const std::string text = wireCorpusText("addin", name);
    TXMLDoc doc("");
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()) + 1);
    return TCommandMsgBase::copyOf(doc);
}

// The names hold an ampersand, angle brackets and an apostrophe, so that writing them exercises
// the escaping. The list of alternative addresses is sized before its first entry is assigned.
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

// Leaves zorbelID and recvRequest alone; the test that wants them in the file sets them after this
// call.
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

// Fills only the work and home parts. The first and last name stay unset here, and the caller adds
// them for the file that carries names.
void fillProfile(TProfileXML& p)
{
    p.work.title = "Chef";
    p.work.org.orgName = "Acme & Co";
    p.work.tel.voice = "+1 555 0100";
    p.home.adr.street = "1 Main St";
}

// Returns the record through its base type, which lets one table hold factories for unrelated
// record classes.
template <class R>
RecordPtr empty()
{
    return std::make_unique<R>();
}

// Pairs a corpus file name with a factory rather than with a record, so each case starts from a
// new record and nothing read for one file can leak into the next.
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

// The record is the only link between the two files: a value lost while reading the add-in's file
// is missing when the record is written, and shows as a difference from the runtime's file. The
// trace names the file in a failure, since the assertions are shared by the whole table.
TEST(RuntimeWireCorpus, ReadsTheAddinsRecordsAndWritesItsOwnFiles)
{
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(c.file);
        RecordPtr record = c.empty();
        readAddinFile(*record, c.file);
        EXPECT_TRUE(matchesWireCorpus("runtime", c.file, write(*record)));
    }
}

// Checks the values a program gets from get(), which a comparison of written files does not show:
// markup characters and quotes come back unescaped, and the srcID keeps its leading zeros.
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

// Covers fields that the fill helpers leave out, each set on top of a filled record and compared
// with a file of its own.
TEST(RuntimeWireCorpus, WritesItsOwnFormsAsStored)
{
    TContact contact;
    fillContact(contact);
    // XML does not allow "]]>" to stand as it is in character data, so this name checks that the
    // writer breaks the sequence up or escapes it as the stored file has it.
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

// The search covers the whole text, so neither a tag nor an attribute or value containing "Type"
// may be written. The summary check is needed beside it: an event that was not read at all would
// pass the first check too.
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
    // The client is set on the message after construction, and the stored file includes it, so
    // leaving this out would change the text.
    request.setClientInfo("TCliAddin");
    EXPECT_TRUE(matchesWireCorpus("runtime", "request-Login.xml", request.toString()));

    const int codes[] = {StatusSuccess, StatusBadRequest, StatusUnauthorized, StatusNotFound,
                         StatusRequestTimeout, StatusConflict, StatusFail, 999};
    // The status word names the file as well, so a changed word makes the loop look for another
    // file. 999 stands in the list beside the named codes to cover a number that is not one of
    // them.
    for (int code : codes) {
        TZorbelTokenField token;
        token = "17";
        // Only the success answer carries the token as its body; the other codes pass null and are
        // written without one.
        TResponse answer(code, nullptr, code == StatusSuccess ? &token : nullptr);
        answer.setClientInfo("TCliRuntimeAddin");
        EXPECT_TRUE(matchesWireCorpus("runtime", "answer-" + statusToWord(code) + ".xml", answer.toString()));
    }
}

// The word completes the name of the file to read, and the status is the code expected from it.
struct AnswerCase
{
    const char* word;
    int status;
};

// Reading is not one to one: both FAIL and UNKNOWN_ERROR give StatusFail, so the word cannot be
// recovered from the code.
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
    // The argument is the answer for a message that says nothing about encryption. Passing false
    // and getting true shows that the file itself carries the flag.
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
    // Stops the test here when the body is missing, before the fields of an unfilled record are
    // compared.
    ASSERT_TRUE(upload->hasBody(contact));
    upload->getBody(&contact);
    EXPECT_EQ("Ann & <Co>", contact.firstName.get());
    EXPECT_EQ("42", contact.contactID.get());
}

}

namespace {

// One request of the add-in as its file holds it: the URL, the method word,
// the numbered "Client" and each body record the runtime reads from it.
struct AddinRequest
{
    const char* file;
    const char* url;
    const char* method;
    // Left null for a request whose body is not checked; the loop tests it first, because calling
    // an empty std::function throws.
    std::function<void(TCommandMsgBase&)> readBody;
};

// The record's own tag selects the body, so several bodies of one message can be read one after
// the other with different classes. A missing body is reported without stopping, since a fatal
// assertion needs a function returning void.
template <class Record>
Record bodyOf(TCommandMsgBase& message)
{
    Record record;
    EXPECT_TRUE(message.hasBody(record));
    message.getBody(&record);
    return record;
}

// The flag's tag is given at construction, so bodyOf, which creates its record without arguments,
// cannot be used for it.
bool bulkOf(TCommandMsgBase& message)
{
    TSerialXML::Bool bulk("Bulk");
    EXPECT_TRUE(message.hasBody(bulk));
    message.getBody(&bulk);
    return bulk.get();
}

void checkProgress(TCommandMsgBase& message)
{
    auto progress = bodyOf<TProgressXML>(message);
    EXPECT_EQ(100, progress.cur.get());
    EXPECT_EQ(250, progress.tot.get());
}

// The size is a fatal check because the next line reads entry 0. It leaves only this helper, so
// further checks on the same message still run.
void checkEvents(TCommandMsgBase& message)
{
    auto events = bodyOf<TCalendarEventList>(message);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("E1", events.at(0).eventID.get());
}

// Shared by the requests to add a contact, to delete one by email and to update one.
void checkContact(TCommandMsgBase& message)
{
    EXPECT_EQ("42", bodyOf<TContact>(message).contactID.get());
}

// Serves both the adding and the updating of several contacts; the address is expected in lower
// case.
void checkContacts(TCommandMsgBase& message)
{
    auto contacts = bodyOf<TContactList>(message);
    ASSERT_EQ(1u, contacts.size());
    EXPECT_EQ("ann@example.com", contacts.at(0).email.pri.get());
}

}

// URL and method do not tell every request apart: both files that add calendar events are a POST
// to "/Session/17/CalendarEvents", and only the Bulk body differs, true in one and false in the
// other. This is why the body checks belong to the row and not to the URL.
TEST(RuntimeWireCorpus, ReadsEveryRequestOfTheAddin)
{
    const AddinRequest requests[] = {
        {"request-AddContact.xml", "/Session/17/Contacts/AddIn", "POST", checkContact},
        {"request-AddContacts.xml", "/Session/17/Contacts/AddIn-Multiple", "POST",
         [](TCommandMsgBase& m) { checkContacts(m); checkProgress(m); }},
        {"request-DelContact.xml", "/Session/17/Contacts/AddIn/42/Contact", "DELETE", nullptr},
        {"request-DelMultipleContacts.xml", "/Session/17/Contacts/AddIn/DelMultiple", "POST",
         [](TCommandMsgBase& m) { EXPECT_EQ(2u, bodyOf<TContactIdList>(m).size()); }},
        {"request-DelContactByEmail.xml", "/Session/17/Contacts/AddIn/DelByEmail", "POST", checkContact},
        {"request-UpdateContactSrc.xml", "/Session/17/Contacts/AddIn/UpdateSrc", "POST",
         [](TCommandMsgBase& m) {
             // The assertion on the size may be fatal here because the lambda returns nothing; it
             // protects the access to entry 0.
             auto updates = bodyOf<TSrcIDUpdateList>(m);
             ASSERT_EQ(1u, updates.size());
             EXPECT_EQ("0000AB13", updates.at(0).srcID.get());
         }},
        {"request-UpdateContact.xml", "/Session/17/Contacts/AddIn/0000AB12/Contact", "PUT", checkContact},
        {"request-UpdateMultipleContacts.xml", "/Session/17/Contacts/AddIn/UpdateMultiple", "POST", checkContacts},
        {"request-AddCalendarEventsBulk.xml", "/Session/17/CalendarEvents", "POST",
         [](TCommandMsgBase& m) { checkEvents(m); EXPECT_TRUE(bulkOf(m)); checkProgress(m); }},
        {"request-AddCalendarEvents.xml", "/Session/17/CalendarEvents", "POST",
         [](TCommandMsgBase& m) { checkEvents(m); EXPECT_FALSE(bulkOf(m)); }},
        {"request-UpdateCalendarEvents.xml", "/Session/17/CalendarEvents/UID1", "PUT",
         [](TCommandMsgBase& m) { checkEvents(m); EXPECT_FALSE(bulkOf(m)); }},
        {"request-UpdateMultipleCalendarEvents.xml", "/Session/17/CalendarUpdateMultiple", "POST",
         [](TCommandMsgBase& m) {
             auto list = bodyOf<TModifiedEventsList>(m);
             ASSERT_EQ(1u, list.size());
             EXPECT_EQ("UID1", list.at(0).uid.get());
         }},
        {"request-DeleteCalendarEvents.xml", "/Session/17/CalendarEvents/UID1", "DELETE",
         [](TCommandMsgBase& m) { EXPECT_TRUE(bulkOf(m)); }},
        {"request-DeleteMultipleCalendarEvents.xml", "/Session/17/CalendarDelMultiple", "POST",
         [](TCommandMsgBase& m) { EXPECT_EQ(1u, bodyOf<TItemUIDList>(m).size()); }},
        {"request-ShowUI.xml", "/Session/17/ShowUI", "POST", nullptr},
        {"request-ZorbelSpace.xml", "/Session/17/ZorbelSpace", "POST",
         [](TCommandMsgBase& m) { EXPECT_EQ("Plan", bodyOf<TMeeting>(m).summary.get()); }},
        {"request-SyncComplete.xml", "/Session/17/SyncComplete", "POST", nullptr},
        {"request-InitComplete.xml", "/Session/17/InitComplete", "POST", nullptr},
        {"request-LoginNumbered.xml", "/Login", "POST",
         [](TCommandMsgBase& m) { EXPECT_EQ("p&ss<w>'rd", bodyOf<TLoginXML>(m).pwd.get()); }},
        {"request-HandshakeNumbered.xml", "/Handshake", "POST", [](TCommandMsgBase& m) { EXPECT_TRUE(m.isAsync()); }},
    };
    for (const AddinRequest& r : requests) {
        SCOPED_TRACE(r.file);
        auto message = addinMessage(r.file);
        EXPECT_EQ(r.url, message->findType());
        EXPECT_EQ(r.method, message->findMethod());
        EXPECT_EQ("TCliRuntimeAddin#1", message->getClientInfo());
        // Rows with a null reader have had their URL, method and client checked by now and end
        // here.
        if (r.readBody)
            r.readBody(*message);
    }
}
