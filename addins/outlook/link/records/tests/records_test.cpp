/*
 * Pins the XML vocabulary of the records: element names, their order, default values and enum
 * texts. The helpers write and read carry a record to and from text through a TXMLDoc, and the
 * tests compare that text or the field values after a read. Two tests loop over tables of cases,
 * with a trace naming the failing one; the others build or read small records inline.
 */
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

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wexmar {
namespace {

// Returns the record's XML without the declaration: the cut falls just past the first "?>\n",
// which is three characters long. The newline that ends the document stays in, so exact
// comparisons must include it.
std::string write(const TSerialXML::Leaf& record)
{
    TXMLDoc doc("x");
    TSerialXML::toMessage(record, doc, "/");
    const std::string text = doc.toString();
    return text.substr(text.find("?>\n") + 3, std::string::npos);
}

void read(TSerialXML::Leaf& record, const std::string& xml)
{
    TXMLDoc doc("x");
    // The length counts the terminating null that c_str() supplies, hence the + 1.
    doc.fromBuffer(xml.c_str(), static_cast<int>(xml.size()) + 1);
    TSerialXML::fromMessage(record, doc, "/");
}

struct DefaultCase
{
    std::function<std::unique_ptr<TSerialXML::Leaf>()> make;
    const char* xml;
};

// Wraps construction in a function, so records of different types fit one table and each is built
// only when its case runs.
template <class R>
std::function<std::unique_ptr<TSerialXML::Leaf>()> make()
{
    return [] { return std::make_unique<R>(); };
}

TEST(AddinVocabulary, NewRecordsWriteTheirFieldsInOrder)
{
    // Optional fields are missing from the expected text because a new record has none present:
    // TContact shows no SrcID or ContactID. Plain fields appear even when empty, with 0 for times,
    // the first name for enums and False for flags.
    const DefaultCase cases[] = {
        {make<TContact>(), "<Contact><FirstName/><LastName/><Email><Pri/><Alts/></Email></Contact>"},
        {make<TContactList>(), "<Contacts/>"},
        {make<TMeeting>(), "<Meeting><Recipients/><Timeslot><Start/><End/><Recur/></Timeslot><Summary/>"
                           "<Location/><EventID/></Meeting>"},
        {make<TCalendarEvent>(), "<Event><EventID/><ContactID/><DtStart>0</DtStart><DtEnd>0</DtEnd><SrcID/>"
                                 "<BusyStatus>B</BusyStatus><Type>FB</Type></Event>"},
        {make<TCalendarModifiedEvents>(), "<ModifiedEvents><Events/><UID/></ModifiedEvents>"},
        {make<TModifiedEventsList>(), "<ModifiedEventsList/>"},
        {make<TLoginXML>(), "<Login><Pwd/><Email/></Login>"},
        {make<TAccessRequest>(), "<Request><ContactID/><RequestBody><AccessLevel>None</AccessLevel><Message/>"
                                 "<Timestamp/></RequestBody></Request>"},
        {make<TIncomingRequestList>(), "<IncomingRequests/>"},
        {make<TStatusEntryXML>(), "<StatusEntry><ContactID/><FullName/><OnZorbel>False</OnZorbel>"
                                  "<LocalAccess>None</LocalAccess><RemoteAccess>None</RemoteAccess><Groups/>"
                                  "</StatusEntry>"},
        {make<TStatusEntryListXML>(), "<ZorbelStatus/>"},
        {make<TAccountXML>(), "<Account><Pwd/><FirstName/><LastName/><Email><Pri/><Alts/></Email></Account>"},
        {make<TProfileXML>(), "<Profile><WORK><TEL><VOICE/><FAX/><MSG/><CELL/></TEL><ADR><EXTADD/><STREET/>"
                              "<LOCALITY/><REGION/><PCODE/><CTRY/></ADR><TITLE/><ORG><ORGNAME/><ORGUNIT/>"
                              "</ORG></WORK><HOME><TEL><VOICE/><FAX/><MSG/><CELL/></TEL><ADR><EXTADD/>"
                              "<STREET/><LOCALITY/><REGION/><PCODE/><CTRY/></ADR></HOME></Profile>"},
        {make<TStateField>(), "<State>UNREGISTERED</State>"},
        {make<TUIUpdateTypeField>(), "<Type>BUDDY_STATUS</Type>"},
        {make<TBookMeetingXML>(), "<BookMeeting/>"},
        {make<TSynchronizeContactsXML>(), "<SynchronizeContacts><SessionID/></SynchronizeContacts>"},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(std::string(c.xml) + "\n", write(*c.make()));
    }
}

// One name function, the names expected for 0 up to count - 1, and the text expected outside that
// range.
struct NameCase
{
    const char* (*names)(int);
    int count;
    std::vector<std::string> expected;
    const char* other;
};

TEST(AddinVocabulary, NameTables)
{
    const NameCase cases[] = {
        {::BusyStatusString, ::BUSY_STATUS_COUNT, {"B", "T", "F"}, ""},
        {TCalendarEvent::typeName, TCalendarEvent::TYPE_COUNT, {"FB", "NOINFO", "ZSUGGEST", "DETAIL"}, ""},
        {accessLevelName, ACCESS_LEVEL_COUNT, {"None", "ZorbelSuggest", "FreeBusy"}, "Error"},
        {TSentRequestStatus::stateName, TSentRequestStatus::STATE_COUNT, {"Unknown", "SENDING", "REQUEST_SENT"},
         "Unknown"},
        {TStateField::stateName, TStateField::STATE_COUNT,
         {"UNREGISTERED", "SERVER_REGISTRATION", "FIREWALL_ERROR", "TTASK_SERVER_REGISTRATION_OR_LOGIN_FAIL",
          "VALIDATEING_REGISTRATION", "SERVER_LOGIN_EXISTING", "RENEW_REGISTRATION", "GETTING_MAIL",
          "WATING_FOR_CONNECT", "PAUSE_AFTER_CONNECT", "CONNECTED", "INCOMING"},
         "UNK"},
        {TUIUpdateTypeField::typeName, TUIUpdateTypeField::TYPE_COUNT,
         {"BUDDY_STATUS", "INCOMING_REQUESTS", "FEATURES"}, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.expected[0]);
        // Has to be fatal, because the loop below indexes expected up to count and would run past
        // a shorter list.
        ASSERT_EQ(c.expected.size(), static_cast<size_t>(c.count));
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(c.expected[i], c.names(i));
        // Tries both edges: count is the first value past the end, 3 for the access levels, and -1
        // the first below zero.
        EXPECT_STREQ(c.other, c.names(c.count));
        EXPECT_STREQ(c.other, c.names(-1));
    }
}

TEST(AddinVocabulary, ContactIdsAppearOnceKnown)
{
    TContact contact;
    contact.contactID.set("c1");
    EXPECT_EQ("<Contact><FirstName/><LastName/><Email><Pri/><Alts/></Email><ContactID>c1</ContactID></Contact>\n",
              write(contact));
    // Set second but written first: the output follows the declaration order in TContact, not the
    // order of the calls.
    contact.srcID.set("s1");
    EXPECT_NE(std::string::npos, write(contact).find("<SrcID>s1</SrcID><ContactID>c1</ContactID>"));
}

// The item's own tag applies both on reading and on writing. The empty third item still counts, so
// the size is 3, and a missing Email is written back as an empty element.
TEST(AddinVocabulary, MeetingRecipientsAreRecipientTagItems)
{
    TMeeting meeting;
    read(meeting, "<Meeting><Recipients><RecipientTag><Name>A</Name><Email>A@X.org</Email></RecipientTag>"
                  "<RecipientTag><Name>B</Name></RecipientTag><RecipientTag/></Recipients></Meeting>");
    ASSERT_EQ(3u, meeting.recipients.size());
    EXPECT_EQ("A@X.org", meeting.recipients.at(0).email.get());
    EXPECT_NE(std::string::npos,
              write(meeting).find("<Recipients><RecipientTag><Name>A</Name><Email>A@X.org</Email></RecipientTag>"
                                  "<RecipientTag><Name>B</Name><Email/></RecipientTag>"
                                  "<RecipientTag><Name/><Email/></RecipientTag></Recipients>"));
}

TEST(AddinVocabulary, EventWithoutTypeReadsFBAndUnknownBusyStatusWritesEmpty)
{
    TCalendarEvent event;
    event.type.set(TCalendarEvent::DETAIL);
    read(event, "<Event><EventID>e</EventID><BusyStatus>X</BusyStatus></Event>");
    // A missing Type leaves the field alone: the DETAIL set above survives the read, whereas the
    // fresh event below keeps its initial FB.
    EXPECT_EQ(TCalendarEvent::DETAIL, event.type.get());
    TCalendarEvent fresh;
    read(fresh, "<Event><EventID>e</EventID><BusyStatus>X</BusyStatus></Event>");
    EXPECT_EQ(TCalendarEvent::FB, fresh.type.get());
    // X matches none of B, T and F, so the field holds 3, the count of names. BusyStatusString
    // gives an empty text for 3, hence the empty BusyStatus in the output below.
    EXPECT_EQ(3, fresh.busyStatus.get());
    EXPECT_NE(std::string::npos, write(fresh).find("<BusyStatus/><Type>FB</Type>"));
}

TEST(AddinVocabulary, BuddySummaryIgnoresAnExtraChild)
{
    TBuddySummaryXML summary;
    // The unknown element stands between the two known ones, so the test fails if reading stops at
    // it.
    read(summary, "<BuddySum><ContactID>c</ContactID><Extra>x</Extra><FreeBusyURL>u</FreeBusyURL></BuddySum>");
    EXPECT_EQ("c", summary.contactID.get());
    EXPECT_EQ("u", summary.freeBusyURL.get());
}

TEST(AddinVocabulary, KeyedListsFindByContactId)
{
    TStatusEntryListXML list;
    read(list, "<ZorbelStatus><StatusEntry><ContactID>a</ContactID><FullName>A</FullName></StatusEntry>"
               "<StatusEntry><ContactID>b</ContactID><FullName>B</FullName></StatusEntry></ZorbelStatus>");
    TStatusEntryXML found;
    EXPECT_TRUE(list.find("b", found));
    EXPECT_EQ("B", found.fullName.get());
    // A miss shows in the return value alone; found still holds the entry copied for b.
    EXPECT_FALSE(list.find("c", found));

    TBuddySummaryListXML buddies;
    read(buddies, "<BuddySumLst><BuddySum><ContactID>a</ContactID><FreeBusyURL>u</FreeBusyURL></BuddySum>"
                  "</BuddySumLst>");
    TBuddySummaryXML buddy;
    EXPECT_TRUE(buddies.find("a", buddy));
    EXPECT_EQ("u", buddy.freeBusyURL.get());
}

TEST(AddinVocabulary, EmailTextsKeepTheirCase)
{
    TLoginXML login;
    login.email = "Ann.Lee@Example.COM";
    TEmailXML email;
    // The login covers writing and this record covers reading; capitals must survive in both
    // directions.
    read(email, "<Email><Pri>Ann@X.org</Pri><Alts><Alt>B@Y.ORG</Alt></Alts></Email>");
    EXPECT_EQ("Ann@X.org", email.pri.get());
    EXPECT_EQ("B@Y.ORG", email.alts.at(0).get());
    EXPECT_NE(std::string::npos, write(login).find("<Email>Ann.Lee@Example.COM</Email>"));
}

TEST(AddinVocabulary, RequestOptionalsAndBoolOnlyTrueWithCapital)
{
    TAccessRequest request;
    // AccessResponse follows UserViewed here although it is declared before it, and is still read.
    read(request, "<Request><ContactID>c</ContactID><To><Email>T@X</Email></To><UserViewed>true</UserViewed>"
                  "<AccessResponse><AccessLevel>ZorbelSuggest</AccessLevel></AccessResponse></Request>");
    EXPECT_TRUE(request.to.isPresent());
    EXPECT_FALSE(request.from.isPresent());
    ASSERT_TRUE(request.userViewed.isPresent());
    // Present but false: the element exists, yet its lower-case text does not count as true.
    EXPECT_FALSE(request.userViewed.get());
    EXPECT_EQ(ACCESS_ZORBEL_SUGGEST, request.accessResponse.value().accessLevel.get());
}

}
}
