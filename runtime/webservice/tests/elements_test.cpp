/*
 * Builds the XML elements and requests meant for the service and reads them back by path; some
 * tests go the other way and take messages or an expiry out of reply data. None needs a transport,
 * a host or a running client: the input is filled in, the element under test turns it into a
 * document, and the document is queried. Two helpers serve the offline message test, one making
 * content of an exact size and the other undoing the coding that the element names in its own
 * attribute.
 */
#include "webtestsupport.h"

#include "security/tdataformat.h"
#include "webservice/tifzorbelserver.h"
#include "xml/tcalendarevent.h"
#include "xml/tspacexml.h"

#include <gtest/gtest.h>

#include <apr_time.h>

namespace {
using Srv = TIfZorbelServer;

std::string decodeBody(Srv::OfflineMsgPostElement& element)
{
    // The chain is taken from the element, so the same helper decodes whichever coding was chosen
    // for the content.
    TDataFormat chain(element.getAttribute("/TReq/Message", "EC"));
    const std::string body = element.getValue("/TReq/Message/Body");
    TDataCoder::Buffer out;
    size_t length = 0;
    // A failed decode returns a text that no serialised document equals, so the caller's
    // comparison fails with a readable value.
    if (!chain.decode(reinterpret_cast<const unsigned char*>(body.data()), body.size(), out, length))
        return "<decode failed>";
    // The length is passed along because the decoded buffer holds plain bytes and need not end in
    // a zero.
    return std::string(reinterpret_cast<const char*>(out.get()), length);
}

// A document whose text is exactly size bytes (when one can be made).
std::unique_ptr<TXMLDoc> contentOf(size_t size)
{
    std::unique_ptr<TXMLDoc> doc(new TXMLDoc("A"));
    // The size is measured on the serialised text, which may hold more than the element itself, so
    // the fill is tried out and not calculated. If no length fits, the last attempt is returned
    // and the caller's size check reports it.
    for (size_t fill = 1; fill < size; ++fill) {
        const std::string text = "<A>" + std::string(fill, 'x') + "</A>";
        doc->fromBuffer(text.c_str(), static_cast<int>(text.size()));
        if (doc->toString().size() == size)
            break;
    }
    return doc;
}
}

TEST(ElementsTest, OfflineMessageChainDependsOnTheContentSize)
{
    // The two sizes sit on either side of the limit: 99 bytes are only BASE64 coded, while from
    // 100 on the content is compressed first.
    for (size_t size : {99u, 100u}) {
        std::unique_ptr<TXMLDoc> content = contentOf(size);
        const std::string text = content->toString();
        ASSERT_EQ(size, text.size());
        // Kind 5 is what makes the SubType "GrantAccess" below.
        Srv::OfflineMsgPostElement element(Srv::OfflineMsgPostElement::ByZorbelId, "z9", 5, *content);
        EXPECT_EQ(size < 100 ? "BASE64" : "ZLIB.BASE64", element.getAttribute("/TReq/Message", "EC"));
        EXPECT_EQ("Offline", element.getAttribute("/TReq/Message", "Type"));
        EXPECT_EQ("GrantAccess", element.getAttribute("/TReq/Message", "SubType"));
        EXPECT_EQ("z9", element.getValue("/TReq/Message/Recipient/ZorbelID"));
        EXPECT_EQ(text, decodeBody(element));
    }
}

TEST(ElementsTest, MessageKindsAndRecipientKinds)
{
    // The values 3 and 9 are the neighbours of the known range 4 to 8 and fall back to
    // "TypeUnknown".
    const std::pair<int, const char*> kinds[] = {{3, "TypeUnknown"}, {4, "SendResponse"},
        {5, "GrantAccess"}, {6, "AccessQuery"}, {7, "SendRequest"}, {8, "SpaceAdd"}, {9, "TypeUnknown"}};
    for (const auto& kind : kinds)
        EXPECT_EQ(kind.second, Srv::messageKindName(kind.first));
    TXMLDoc content("C");
    Srv::OfflineMsgPostElement byMail(Srv::OfflineMsgPostElement::ByEmail, "a@b.c", 4, content);
    EXPECT_EQ("a@b.c", byMail.getValue("/TReq/Message/Recipient/Email"));
    // The first argument selects the kind of recipient; 2 is neither of the two kinds and is
    // refused by an exception.
    EXPECT_THROW(Srv::OfflineMsgPostElement(2, "x", 4, content), std::exception);
}

TEST(ElementsTest, QueryUserListsEveryAddressPrimaryFirst)
{
    TContactList contacts;
    contacts.resize(2);
    contacts.at(0).email.pri = "one@x.org";
    contacts.at(0).email.alts.resize(2);
    contacts.at(0).email.alts.at(0) = "two@x.org";
    contacts.at(0).email.alts.at(1) = "three@x.org";
    contacts.at(1).email.pri = "four@x.org";
    Srv::QueryUserElement element(contacts);
    ASSERT_EQ(2, element.count("/TReq/User"));
    std::vector<std::string> first;
    // XPath counts from 1, so User[1] is contact 0. Its main address must come before the
    // alternatives, which keep their order.
    element.getValues("/TReq/User[1]/Email", first);
    EXPECT_EQ((std::vector<std::string>{"one@x.org", "two@x.org", "three@x.org"}), first);
    EXPECT_EQ(1, element.count("/TReq/User[2]/Email"));
}

TEST(ElementsTest, DeleteSkipsMessagesWithoutId)
{
    Srv::MessageList messages;
    // The empty string stands for a message without an ID attribute. It is left out without a gap,
    // so "9" becomes the second message of the element.
    for (const char* id : {"7", "", "9"}) {
        auto message = std::make_shared<TXMLDoc>("Message");
        if (*id)
            message->setAttribute("/", "ID", id);
        messages.push_back(message);
    }
    Srv::OfflineMsgDeleteElement element(messages);
    ASSERT_EQ(2, element.count("/TReq/Message"));
    EXPECT_EQ("7", element.getAttribute("/TReq/Message[1]", "ID"));
    EXPECT_EQ("9", element.getAttribute("/TReq/Message[2]", "ID"));
}

TEST(ElementsTest, UpdateFragmentStartsWithZorbelIdOnlyWhenGiven)
{
    TCalendarEvent event;
    event.eventID = "e1";
    // Time stamps count microseconds. The cast comes before the multiplication so that the product
    // is formed in 64 bits; 1700000000 seconds are 22:13:20 UTC on 14 November 2023, the start
    // expected below.
    event.dtStart.set(TTimestamp(int64_t(1700000000) * 1000000));
    event.dtEnd.set(TTimestamp(int64_t(1700003600) * 1000000));
    auto without = Srv::UploadCalendarAdd(event, "");
    auto with = Srv::UploadCalendarAdd(event, "z5");
    // childName() gives the first child: the ZorbelID leads when an id is passed, and with an
    // empty one the element is missing and EventID comes first.
    EXPECT_EQ("EventID", without->childName("/Update/CalendarEvent"));
    EXPECT_EQ("ZorbelID", with->childName("/Update/CalendarEvent"));
    EXPECT_EQ("20231114T221320Z", with->getValue("/Update/CalendarEvent/Start"));
    // The summary was never set, yet its element is written.
    EXPECT_EQ(1, with->count("/Update/CalendarEvent/Summary"));
    EXPECT_EQ("k1", Srv::UploadCalendarDel("k1")->getValue("/Delete/Key"));
}

TEST(ElementsTest, SigninCarriesTheAddressInLowerCase)
{
    TLoginXML login;
    login.pwd = "pw";
    login.email = "Mixed.Case@Example.COM";
    Srv::SigninRequest request(login, "peer-1");
    EXPECT_EQ("/Signin", request.getAttribute("/TMsg", "Type"));
    // Only the request holds the lower-case form; the address was entered with mixed case.
    EXPECT_EQ("mixed.case@example.com", request.getValue("/TMsg/TReq[@Type='Signin']/Account/Email/Pri"));
    EXPECT_EQ("pw", request.getValue("/TMsg/TReq/Account/Pwd"));
    EXPECT_EQ("peer-1", request.getValue("/TMsg/TReq/Account/PeerID"));
    // A sign-in goes out without the Headers element that signed requests carry.
    EXPECT_EQ(0, request.count("/TMsg/Headers"));
}

TEST(ElementsTest, RegisterCopiesTheAccountAndEndsWithThePeer)
{
    TAccountXML account;
    account.pwd = "pw";
    account.firstName = "Ann";
    account.lastName = "Lee";
    account.email.pri = "ann@x.org";
    Srv::RegisterRequest request(account, "peer-2");
    const std::string base = "/TMsg/TReq[@Type='Register']/Account";
    EXPECT_EQ("Ann", request.getValue(base + "/FirstName"));
    EXPECT_EQ("ann@x.org", request.getValue(base + "/Email/Pri"));
    // Selects the last child whatever its name, so the test fails if an account field is ever
    // written after the peer id.
    xmlNodePtr last = request.resolve(base + "/*[last()]");
    ASSERT_NE(nullptr, last);
    // libxml2 keeps names as unsigned characters, hence the cast.
    EXPECT_STREQ("PeerID", reinterpret_cast<const char*>(last->name));
}

TEST(ElementsTest, SmallElementsHoldTheirValues)
{
    Srv::RenewRegistrationElement renew("peer-3");
    EXPECT_EQ("peer-3", renew.getValue("/TReq/Account/PeerID"));
    Srv::VersionElement version("2.1.0.165.7");
    EXPECT_EQ("2.1.0.165.7", version.getValue("/TReq/ClientVersion"));
    Srv::InviteElement invite("Ann", "Lee", "ann@x.org");
    // Checks the order as well: the address comes before the names.
    EXPECT_EQ("Email", invite.childName("/TReq/Invitations/To"));
    EXPECT_EQ("Lee", invite.getValue("/TReq/Invitations/To/LastName"));
    Srv::DeleteSpaceElement space("s1");
    EXPECT_EQ("s1", space.getValue("/TReq/SpaceID"));
}

TEST(ElementsTest, OfflineMessagesOfAGetReplyAreCopiedInOrder)
{
    TCommandMsgBase reply;
    const std::string text = "<?xml version=\"1.0\"?>\n<TMsg><TRes Type=\"ManageMessage.Get\" "
        "Status=\"SUCCESS\"><Message ID=\"1\"/><Message ID=\"2\"/></TRes></TMsg>";
    reply.fromBuffer(text.c_str(), static_cast<int>(text.size()));
    Srv::MessageList messages;
    Srv::OfflineMsgGetResponse(reply).getMessages(messages);
    ASSERT_EQ(2u, messages.size());
    // Each message is a document of its own with Message as the root, so the path no longer starts
    // at the reply's envelope.
    EXPECT_EQ("2", messages[1]->getAttribute("/Message", "ID"));
    const std::string none = "<?xml version=\"1.0\"?>\n<TMsg><TRes Type=\"ManageMessage.Get\" Status=\"SUCCESS\"/></TMsg>";
    reply.fromBuffer(none.c_str(), static_cast<int>(none.size()));
    // The list already filled is passed again: a reply without messages neither adds to it nor
    // clears it.
    Srv::OfflineMsgGetResponse(reply).getMessages(messages);
    EXPECT_EQ(2u, messages.size());
}

TEST(ElementsTest, AuthenticationExpiryIsRead64Bit)
{
    Srv::AuthenticationXML auth;
    auth.expirationInSeconds = "4102444800";
    // The value is larger than 2147483647 and would not survive a signed 32-bit conversion.
    EXPECT_EQ(4102444800LL, auth.expirationSeconds());
    auth.expirationInSeconds = "12x";
    // Text after the digits makes the whole value invalid, so the result is 0 and not 12.
    EXPECT_EQ(0, auth.expirationSeconds());
}

TEST(ElementsTest, ASpaceGoesOutWithEveryTimeInTheCompactForm)
{
    // A space as the tables hold it: times in seconds.
    const int64_t t0 = 1700000000;
    // The space is set up to write its times in seconds, so the compact form expected below has to
    // come from AddSpaceElement.
    TSpaceXML space("Space", nullptr, TTimestamp::SECONDS);
    space.guid = "g-1";
    space.statusUpdateTime.setTime(TTimestamp(t0 * APR_USEC_PER_SEC));
    space.originalSpaceTimes.resize(1);
    space.originalSpaceTimes.at(0).start.set(TTimestamp(t0 * APR_USEC_PER_SEC));
    space.originalSpaceTimes.at(0).end.set(TTimestamp((t0 + 1800) * APR_USEC_PER_SEC));
    space.participants.resize(1);
    TSpaceResponseXML& response = space.participants.at(0).resp;
    // The offsets of 5 and 6 seconds, and of 1800 for the end, keep these times apart from the
    // start, so a value written to the wrong place shows up.
    response.timestamp.setTime(TTimestamp((t0 + 5) * APR_USEC_PER_SEC));
    response.responseTimes.resize(1);
    response.responseTimes.at(0).start.set(TTimestamp(t0 * APR_USEC_PER_SEC));
    response.comments.resize(1);
    response.comments.at(0).timestamp.set(TTimestamp((t0 + 6) * APR_USEC_PER_SEC));

    Srv::AddSpaceElement element(space);
    // All texts follow from t0, which is 22:13:20: adding 1800 seconds gives 22:43:20, adding 5
    // gives 22:13:25 and adding 6 gives 22:13:26. The paths reach into each nested level, because
    // every level has to switch its time format.
    const struct { const char* path; const char* text; } cases[] = {
        {"/TReq/Space/StatusUpdateTime", "20231114T221320Z"},
        {"/TReq/Space/OriginalSpaceTimes/Timeslot/Start", "20231114T221320Z"},
        {"/TReq/Space/OriginalSpaceTimes/Timeslot/End", "20231114T224320Z"},
        {"/TReq/Space/Participants/Participant/Resp/Timestamp", "20231114T221325Z"},
        {"/TReq/Space/Participants/Participant/Resp/ResponseTimes/Timeslot/Start", "20231114T221320Z"},
        {"/TReq/Space/Participants/Participant/Resp/Comments/Comment/Timestamp", "20231114T221326Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, element.getValue(c.path)) << c.path;
    EXPECT_EQ("g-1", element.getValue("/TReq/Space/Guid"));
}
