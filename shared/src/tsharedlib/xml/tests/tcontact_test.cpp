/*
 * Pins how contact, address, paging, status and search records are written and read. Small helpers
 * turn a record into XML or JSON text and fill a record from XML; the tests combine them into
 * comparisons with literals and into round trips. The JSON texts are bare name and value pairs, so
 * tests that parse them add the outer braces first. Further cases cover special characters in
 * names, letter case, range texts and lookups in lists.
 */
#include "xml/tbuddysumlist.h"
#include "xml/tcontact.h"
#include "xml/tcontactlist.h"
#include "xml/tcontactsrcidupdatexml.h"
#include "xml/tinvitee.h"
#include "xml/tpagingxml.h"
#include "xml/trecipient.h"
#include "xml/tsearchcontactfilterxml.h"
#include "xml/tserialxml.h"
#include "xml/tstatusentrylist.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

using namespace TSerialXML;

namespace {
// Whole-document literals start with this, including the line break that the writer puts after the
// declaration.
const char* const DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Returns the complete document: declaration, record and a final line break.
std::string xmlOf(const Leaf& record)
{
    std::ostringstream out;
    writeToStream(out, record);
    return out.str();
}

// Returns a pair such as "Status":"1", which is not a JSON document by itself.
std::string jsonOf(const Leaf& record)
{
    std::string out;
    record.toJSON(out);
    return out;
}

// The parsed document is gone when this returns, so what the tests check afterwards are the
// record's own values.
void read(Leaf& record, const std::string& text)
{
    TXMLDoc doc("R");
    // The length is given in bytes, so multi-byte characters count with their full size.
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()));
    fromMessage(record, doc, "/");
}

// Sets both optional ids and uses mixed-case addresses, so the texts show each element of a
// contact and the lower-casing.
void fillContact(TContact& contact)
{
    contact.firstName = "Ann";
    contact.lastName = "Lee";
    contact.email.pri = "Ann.Lee@Example.ORG";
    // The items have to exist before at() can fill them.
    contact.email.alts.resize(2);
    contact.email.alts.at(0) = "ann@home.NET";
    contact.email.alts.at(1) = "a.lee@work.com";
    contact.contactID.set("17");
    contact.srcID.set("0000AB");
    contact.status = "01010";
}
}

TEST(TContact, GoldenXml)
{
    TContact contact;
    fillContact(contact);
    // Names are wrapped in CDATA, while addresses, ids and status are written as plain text.
    EXPECT_EQ(xmlOf(contact), std::string(DECL) +
              "<Contact><FirstName><![CDATA[Ann]]></FirstName><LastName><![CDATA[Lee]]></LastName>"
              "<Email><Pri>ann.lee@example.org</Pri><Alts><Alt>ann@home.net</Alt><Alt>a.lee@work.com</Alt></Alts></Email>"
              "<ContactID>17</ContactID><SrcID>0000AB</SrcID><Status>01010</Status></Contact>\n");
}

TEST(TContact, GoldenJson)
{
    TContact contact;
    fillContact(contact);
    // The further addresses become an array with one object per address.
    EXPECT_EQ(jsonOf(contact),
              "\"Contact\":{\"FirstName\":\"Ann\",\"LastName\":\"Lee\","
              "\"Email\":{\"Pri\":\"ann.lee@example.org\",\"Alts\":[{\"Alt\":\"ann@home.net\"},{\"Alt\":\"a.lee@work.com\"}]},"
              "\"ContactID\":\"17\",\"SrcID\":\"0000AB\",\"Status\":\"01010\"}");
}

TEST(TContact, ReadBackEqualsTheOriginal)
{
    TContact contact;
    fillContact(contact);
    TContact back;
    read(back, xmlOf(contact));
    EXPECT_EQ(back.fullName(), "Ann Lee");
    EXPECT_EQ(back.email.alts.size(), 2u);
    EXPECT_EQ(back.contactID.get(), "17");
    // Equal texts cover the fields that the single checks above leave out.
    EXPECT_EQ(xmlOf(back), xmlOf(contact));
    EXPECT_EQ(jsonOf(back), jsonOf(contact));

    // Compares the two once more as parsed documents, apart from the plain text comparison.
    TXMLDoc original("R"), again("R");
    // Named strings keep both buffers alive while they are parsed.
    const std::string a = xmlOf(contact), b = xmlOf(back);
    original.fromBuffer(a.c_str(), static_cast<int>(a.size()));
    again.fromBuffer(b.c_str(), static_cast<int>(b.size()));
    EXPECT_TRUE(original.equals(again));
}

TEST(TContact, ListOfContactsRoundTrips)
{
    TContactList list;
    list.resize(3);
    for (size_t i = 0; i < list.size(); ++i) {
        fillContact(list.at(i));
        // Each contact gets its own id, so swapped or repeated items would show in the texts.
        list.at(i).contactID.set(std::to_string(i));
    }
    TContactList back;
    read(back, xmlOf(list));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back.at(2).contactID.get(), "2");
    EXPECT_EQ(xmlOf(back), xmlOf(list));
    auto json = nlohmann::json::parse("{" + jsonOf(list) + "}");
    // Indexes count from 0: this is the second address of the second contact.
    EXPECT_EQ(json["Contacts"][1]["Contact"]["Email"]["Alts"][1]["Alt"], "a.lee@work.com");
}

TEST(TContact, WithoutIdsWritesNeither)
{
    TContact contact;
    contact.firstName = "Bo";
    EXPECT_EQ(xmlOf(contact).find("ContactID"), std::string::npos);
    EXPECT_EQ(xmlOf(contact).find("SrcID"), std::string::npos);
    // The missing ids leave no key at all, whereas unset names, address and status become empty
    // strings and the address list an empty array.
    EXPECT_EQ(jsonOf(contact),
              "\"Contact\":{\"FirstName\":\"Bo\",\"LastName\":\"\",\"Email\":{\"Pri\":\"\",\"Alts\":[]},\"Status\":\"\"}");
    EXPECT_EQ(contact.fullName(), "Bo ");
}

TEST(TContact, HostileNamesAndAddressesStayInsideTheirJsonStrings)
{
    // In turn: a text that closes its string and adds a key, a backslash and quote followed by
    // closing brackets, a line break with control characters, and a multi-byte UTF-8 character.
    const std::string hostile[] = {"x\",\"ContactID\":\"evil", "\\\"}]", "a\nb\x01\x1f", "\xe2\x80\xa8z"};
    for (const auto& value : hostile) {
        TContact contact;
        contact.firstName = value;
        contact.lastName = value;
        contact.email.pri = value;
        contact.email.alts.resize(1);
        contact.email.alts.at(0) = value;
        contact.status = value;
        // The parser throws on malformed text, so a value that broke the JSON would fail the test
        // here.
        auto json = nlohmann::json::parse("{" + jsonOf(contact) + "}");
        const auto& c = json["Contact"];
        EXPECT_EQ(c["FirstName"], value);
        EXPECT_EQ(c["LastName"], value);
        EXPECT_EQ(c["Status"], value);
        // Compared with the stored address, not with the input, because storing turns letters into
        // lower case.
        EXPECT_EQ(c["Email"]["Alts"][0]["Alt"], contact.email.alts.at(0).get());
        // No id was set, so this key could only come from a name that had broken out of its
        // string.
        EXPECT_FALSE(c.contains("ContactID"));
    }
}

TEST(TContact, StatusDigits)
{
    struct Case { const char* status; bool thirdOdd; bool firstOne; };
    // "10" is too short to have a third character but does start with '1'. "013" has '3' in third
    // place, and in "110" the third character is '0' although the first is '1'.
    const Case cases[] = {{"", false, false}, {"10", false, true}, {"001", true, false},
                          {"013", true, false}, {"110", false, true}, {"002", false, false}};
    for (const auto& c : cases) {
        TContact contact;
        contact.status = c.status;
        EXPECT_EQ(contact.isThirdStatusDigitOdd(), c.thirdOdd) << c.status;
        EXPECT_EQ(contact.isFirstStatusDigitOne(), c.firstOne) << c.status;
    }
}

TEST(TLowerCaseEmail, FoldsEveryStoreAndComparisonAsciiOnly)
{
    TEmailXML email;
    // Reading from XML folds the case as well, not just assignment in code.
    read(email, "<Email><Pri>Mixed@Case.COM</Pri><Alts><Alt>ALT@X.Org</Alt></Alts></Email>");
    EXPECT_EQ(email.pri.get(), "mixed@case.com");
    EXPECT_EQ(email.alts.at(0).get(), "alt@x.org");
    // The argument is folded before comparing, so any mix of case matches, as C string or as
    // std::string.
    EXPECT_TRUE(email.pri.equals("MIXED@case.com"));
    EXPECT_TRUE(email.pri.equals(std::string("Mixed@Case.Com")));
    EXPECT_FALSE(email.pri.equals("other@case.com"));

    TLowerCaseEmail address("Email");
    // Only the T and the letters after the @ change; the two-byte characters around the T keep
    // their bytes, although the first is a capital letter.
    address = std::string("\xC3\x89T\xC3\xA9@X.COM");  // UTF-8 bytes stay as they are
    EXPECT_EQ(address.get(), "\xC3\x89t\xC3\xA9@x.com");
    address.set("B@C");
    EXPECT_STREQ(address.c_str(), "b@c");

    TSingleCaseString upper("U", nullptr, TSingleCaseString::UPPER);
    // In upper-case mode the byte outside ASCII is left alone too.
    upper = "abc-\xe4";
    EXPECT_EQ(upper.get(), "ABC-\xe4");
    // The unknown mode passes the constructor; it is the first store that throws.
    TSingleCaseString broken("B", nullptr, 7);
    EXPECT_THROW(broken = "x", std::runtime_error);
}

TEST(TPagingXML, GetRangeTable)
{
    struct Case { const char* text; bool ok; int first; int second; };
    // The first number has to be smaller than the second, so "7-7" and "9-3" are refused.
    // "5-10-99" uses the first two parts and ignores the rest. In "-1-4" the part before the first
    // dash is empty and counts as 0, which gives 0 and 1, and "x" counts as 0 in the same way.
    const Case cases[] = {
        {"0-20", true, 0, 20},  {"5-10-99", true, 5, 10}, {"7-7", false, 0, 0},
        {"9-3", false, 0, 0},   {"12", false, 0, 0},      {"", false, 0, 0},
        {"-1-4", true, 0, 1},   {"x-3", true, 0, 3},      {"99999999999-1", false, 0, 0},
    };
    for (const auto& c : cases) {
        TPagingXML paging;
        paging = c.text;
        // Starting from -1, a value that was not filled in cannot pass for a result. After a
        // refusal the two numbers are not checked.
        int first = -1, second = -1;
        EXPECT_EQ(paging.getRange(first, second), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(first, c.first) << c.text;
            EXPECT_EQ(second, c.second) << c.text;
        }
    }
}

TEST(TStatusEntryXML, AccessLevelsAndSentRequest)
{
    TStatusEntryXML entry;
    entry.localAccess = ACCESS_FREEBUSY;
    EXPECT_NE(xmlOf(entry).find("<LocalAccess>FreeBusy</LocalAccess>"), std::string::npos);
    EXPECT_EQ(xmlOf(entry).find("SentRequest"), std::string::npos);
    // Read into the entry that was already written once, now with a SentRequest element.
    read(entry, "<StatusEntry><RemoteAccess>Error</RemoteAccess><SentRequest><Time>t</Time>"
                "<State>SENDING</State></SentRequest><Groups><Group>g</Group></Groups></StatusEntry>");
    // The text "Error" is read as 2, the value after the real levels, and is written as "Error"
    // again.
    EXPECT_EQ(entry.remoteAccess.get(), 2);
    EXPECT_NE(xmlOf(entry).find("<RemoteAccess>Error</RemoteAccess>"), std::string::npos);
    // Presence is asserted before value() is used, because value() would create a missing part.
    ASSERT_TRUE(entry.sentRequest.isPresent());
    EXPECT_EQ(entry.sentRequest.value().state.get(), TSentRequestStatus::SENDING);
    EXPECT_NE(xmlOf(entry).find("<SentRequest><Time>t</Time><State>SENDING</State></SentRequest>"),
              std::string::npos);

    TStatusEntryList list;
    list.resize(2);
    list.at(0).contactID = "a";
    list.at(1).contactID = "b";
    // Only the second entry has this flag, so seeing it in the result shows that the right entry
    // was copied out.
    list.at(1).onZorbel.set(true);
    TStatusEntryXML found;
    EXPECT_TRUE(list.find("b", found));
    EXPECT_TRUE(found.onZorbel.get());
    // The lookup respects case: "B" does not find "b".
    EXPECT_FALSE(list.find("B", found));
    EXPECT_NE(xmlOf(list).find("<ZorbelStatus><StatusEntry>"), std::string::npos);
}

TEST(TSearchContactFilterXML, UnknownSortNameGivesCountAndWritesEmpty)
{
    TSearchContactFilterXML filter;
    read(filter, "<Filters><SortBy>Name</SortBy><Paging>0-10</Paging></Filters>");
    EXPECT_EQ(filter.sortBy.get(), TSearchContactFilterXML::NAME);
    // The same filter is read again, so the unknown name has to replace the earlier NAME. Names
    // are matched with case, hence "name" gives 3, which is written as empty text in XML and JSON.
    read(filter, "<Filters><SortBy>name</SortBy></Filters>");
    EXPECT_EQ(filter.sortBy.get(), 3);
    EXPECT_NE(xmlOf(filter).find("<SortBy/>"), std::string::npos);
    EXPECT_NE(jsonOf(filter).find("\"SortBy\":\"\""), std::string::npos);
}

TEST(SmallRecords, ListsReadEveryChildElement)
{
    TRecipientList recipients;
    recipients.resize(1);
    recipients.at(0).recipientName = "R";
    recipients.at(0).email = "R@X";
    EXPECT_EQ(xmlOf(recipients), std::string(DECL) +
              "<Recipients><RecipientTag><Name>R</Name><Email>r@x</Email></RecipientTag></Recipients>\n");
    // Items are taken from each child element whatever its tag, so Recipient and Whatever both
    // count although the writer uses RecipientTag. The size 2 also shows that the item held before
    // was replaced, not kept.
    read(recipients, "<Recipients><Recipient><Name>a</Name></Recipient><Whatever><Name>b</Name></Whatever></Recipients>");
    ASSERT_EQ(recipients.size(), 2u);
    EXPECT_EQ(recipients.at(1).recipientName.get(), "b");

    TInviteeList invitees;
    invitees.resize(1);
    // An item with nothing set is still written, with its empty fields.
    EXPECT_EQ(xmlOf(invitees), std::string(DECL) +
              "<Invitees><InviteeTag><InviteCode/><Email/></InviteeTag></Invitees>\n");

    TBuddySumList buddies;
    // The first entry stays empty, so the lookup has to go past it to find "9".
    buddies.resize(2);
    buddies.at(1).contactID = "9";
    buddies.at(1).freeBusyURL = "http://127.0.0.1:9150/fb";
    TBuddySumXML found;
    EXPECT_TRUE(buddies.find("9", found));
    EXPECT_EQ(found.freeBusyURL.get(), "http://127.0.0.1:9150/fb");
    EXPECT_FALSE(buddies.find("8", found));
    EXPECT_EQ(jsonOf(buddies),
              "\"BuddySumLst\":[{\"BuddySum\":{\"ContactID\":\"\",\"FreeBusyURL\":\"\"}},"
              "{\"BuddySum\":{\"ContactID\":\"9\",\"FreeBusyURL\":\"http://127.0.0.1:9150/fb\"}}]");

    TSrcIDUpdateList updates;
    updates.resize(1);
    updates.at(0).contactID = "1";
    // SrcID is a plain field in this record, so it is written empty, unlike the optional one of a
    // contact.
    EXPECT_EQ(xmlOf(updates), std::string(DECL) +
              "<Updates><SrcIDUpdate><ContactID>1</ContactID><SrcID/></SrcIDUpdate></Updates>\n");
}
