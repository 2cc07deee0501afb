/*
 * Builds control requests between peers, compares their serialised elements with golden text, then
 * parses or decodes them back to see that nothing is lost on the way. Plain requests carry their
 * sender under P2P/Src and their payload under P2P/Data, while space updates put the payload
 * directly in the request element. Offline bodies pass through a named encoding chain and must
 * decode to the same text within the transport's message cap. The database tests export a buddy
 * group's busy time into a request and apply a received one, where sender, group and granted
 * access together decide whether rows and timestamp change.
 */
#include "p2p/tbuddygroup.h"
#include "p2p/tfreebusyfile.h"
#include "p2p/tfreebusyxml.h"
#include "p2p/tifp2pcntrl_requests.h"

#include "cntrltestsupport.h"
#include "freebusyrows.h"
#include "recordingbinding.h"
#include "command/ttransportrx.h"
#include "tlogcapture.h"
#include "security/tdataformat.h"
#include "webservice/tifzorbelserver.h"
#include "xml/tserialxml.h"
#include "xml/tspacexml.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Cntrl = TIfP2PCntrl;

// The request element's text: the envelope around it is the same for all.
std::string elementText(TCommandMsgBase& message)
{
    // A message without a request element yields a visible marker, so a golden comparison fails
    // with readable text instead of dereferencing null.
    std::shared_ptr<TXMLDoc> element = message.getCopy(message.getElementPath(0), false);
    if (!element)
        return "<none>";
    std::string text = element->toString();
    // Drops the first line of the serialised text. Without a newline, find returns npos and npos +
    // 1 wraps to 0, so nothing is erased and the text stays whole.
    text.erase(0, text.find('\n') + 1);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The timestamp is fixed text rather than the current time, because it appears literally in the
// golden response.
TAccessMsgBody::AccessResponse response(TAccessLevel level)
{
    TAccessMsgBody::AccessResponse record;
    record.accessLevel.set(level);
    record.message = "ok";
    record.timestamp = "Tue, 01 Dec 2026 10:00:00 GMT";
    return record;
}

TEST(ControlPlaneRequests, EachRequestCarriesItsPathMethodSenderAndData)
{
    TAccessRequest outgoing;
    // The request built from this record is expected to show the sender's address as ContactID,
    // not "c17": the constructor's arguments win over what the record holds.
    outgoing.contactID = "c17";
    outgoing.requestBody.accessLevel.set(ACCESS_FREEBUSY);
    outgoing.requestBody.message = "may I?";
    TSpaceXML space("", nullptr, TTimestamp::SECONDS);
    space.guid = "g1";
    const TAccessMsgBody::AccessResponse granted = response(ACCESS_FREEBUSY);

    const std::string src = "<SRC><email>ann@x.org</email><zid>zA</zid></SRC>";
    const struct
    {
        const char* name;
        // A factory rather than a finished request, so each one is built inside the loop. The
        // lambdas that capture by reference use outgoing and granted, which outlive the table.
        std::function<std::unique_ptr<TCommandMsgBase>()> make;
        // The DELETE case gets the same record as the POST case, yet its Data must be empty. For
        // granted access, 0 gives None, 1 gives FreeBusy and the unlisted 7 gives Error.
        std::string golden;
    } cases[] = {
        {"free/busy", [] { return std::make_unique<Cntrl::FreeBusyRequest>("Ann@X.org", "zA", "zB"); },
         "<TReq Type=\"/UserPipe/FBFile\" Method=\"POST\"><P2P>" + src + "<Data><ZorbelID>zB</ZorbelID></Data></P2P></TReq>"},
        {"request", [&] { return std::make_unique<Cntrl::AccessRequest>("Ann@X.org", "zA", "POST", &outgoing); },
         "<TReq Type=\"/AccessRequest\" Method=\"POST\"><P2P>" + src + "<Data><Request><ContactID>Ann@X.org</ContactID>"
         "<RequestBody><AccessLevel>FreeBusy</AccessLevel><Message><![CDATA[may I?]]></Message><Timestamp/>"
         "</RequestBody><ZorbelID>zA</ZorbelID></Request></Data></P2P></TReq>"},
        {"withdrawal", [&] { return std::make_unique<Cntrl::AccessRequest>("Ann@X.org", "zA", "DELETE", &outgoing); },
         "<TReq Type=\"/AccessRequest\" Method=\"DELETE\"><P2P>" + src + "<Data/></P2P></TReq>"},
        {"response", [&] { return std::make_unique<Cntrl::AccessResponse>("Ann@X.org", "zA", "POST", granted); },
         "<TReq Type=\"/AccessResponse\" Method=\"POST\"><P2P>" + src + "<Data><AccessResponse><AccessLevel>FreeBusy"
         "</AccessLevel><Message><![CDATA[ok]]></Message><Timestamp>Tue, 01 Dec 2026 10:00:00 GMT</Timestamp>"
         "</AccessResponse></Data></P2P></TReq>"},
        {"granted none", [] { return std::make_unique<Cntrl::AccessGranted>("Ann@X.org", "zA", 0); }, "<TReq Type=\"/AccessNotification\" Method=\"PUT\"><P2P>" + src + "<Data><RemoteAccess>None</RemoteAccess></Data></P2P></TReq>"},
        {"granted", [] { return std::make_unique<Cntrl::AccessGranted>("Ann@X.org", "zA", 1); }, "<TReq Type=\"/AccessNotification\" Method=\"PUT\"><P2P>" + src + "<Data><RemoteAccess>FreeBusy</RemoteAccess></Data></P2P></TReq>"},
        {"granted unknown", [] { return std::make_unique<Cntrl::AccessGranted>("Ann@X.org", "zA", 7); }, "<TReq Type=\"/AccessNotification\" Method=\"PUT\"><P2P>" + src + "<Data><RemoteAccess>Error</RemoteAccess></Data></P2P></TReq>"},
        {"query", [] { return std::make_unique<Cntrl::AccessQuery>("Ann@X.org", "zA"); }, "<TReq Type=\"/AccessQuery\" Method=\"POST\"><P2P>" + src + "<Data/></P2P></TReq>"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TCommandMsgBase> request = c.make();
        EXPECT_EQ(c.golden, elementText(*request)) << c.name;
    }
}

}

namespace {

// A full round trip: the sent request is serialised, parsed into a plain message and wrapped as a
// received one, so the reads below depend on the text alone and not on the sender's object.
TEST(ControlPlaneRequests, AReceivedRequestReadsBackItsSenderAndRecords)
{
    TAccessRequest outgoing;
    outgoing.requestBody.message = "please";
    Cntrl::AccessRequest sent("Ann@X.Org", "zA", "PUT", &outgoing);
    const std::string text = sent.toString();
    TCommandMsgBase parsed;
    // A result above zero means the buffer was read. The assertion stops the test here, as the
    // reads below would say nothing about an unparsed message.
    ASSERT_GT(parsed.fromBuffer(text.c_str(), static_cast<int>(text.size())), 0);

    Cntrl::UserPipeRequest received(parsed);
    Cntrl::RequestSrc src;
    ASSERT_TRUE(received.getSrc(src));
    EXPECT_EQ("ann@x.org", src.email.get());
    EXPECT_EQ("zA", src.zid.get());
    EXPECT_EQ("/AccessRequest", received.getElementType(0));
    EXPECT_EQ("PUT", received.getElementMethod(0));
    TAccessRequest request;
    ASSERT_TRUE(received.getData(request));
    EXPECT_EQ("please", request.requestBody.message.get());
    EXPECT_EQ("zA", request.zorbelID.get());
    // Data is present but holds an access request, so the free/busy check and the free/busy read
    // must both say no. They look for their own record, not for any payload.
    EXPECT_FALSE(received.hasBuddyData());
    TFreeBusyXML none;
    EXPECT_FALSE(received.getData(none));

    // A message from elsewhere without "P2P" names no sender.
    TRequest bare("/AccessQuery", "POST");
    Cntrl::UserPipeRequest anonymous(bare);
    EXPECT_FALSE(anonymous.getSrc(src));
}

// setData is keyed by the tag of the record it gets. The same tag twice leaves one element with
// the later value, and a different tag is added beside it.
TEST(ControlPlaneRequests, DataOfOneTagIsReplacedAndOfAnotherAdded)
{
    Cntrl::AccessQuery request("a@x.org", "zA");
    TSerialXML::String first("ZorbelID");
    first = "one";
    request.setData(first);
    // The same object is changed and set again. The count of 1 and the value "two" below show that
    // the second call replaced the first element instead of appending another.
    first = "two";
    request.setData(first);
    TAccessMsgBody::AccessLevel level("RemoteAccess", nullptr);
    level.set(ACCESS_FREEBUSY);
    request.setData(level);
    const std::string data = request.getElementPath(0, "P2P/Data");
    EXPECT_EQ(1, request.count(data + "/ZorbelID"));
    EXPECT_EQ("two", request.getValue(data + "/ZorbelID"));
    EXPECT_EQ("FreeBusy", request.getValue(data + "/RemoteAccess"));
}

// The type is compared exactly because it differs from the other requests here, which start with a
// slash as in "/AccessQuery". Adding one for consistency would change the message.
TEST(ControlPlaneRequests, ASpaceAdditionGoesToAddSpaceWithoutALeadingSlash)
{
    TSpaceXML space("", nullptr, TTimestamp::SECONDS);
    space.guid = "g-7";
    Cntrl::AddRemoteSpace request("a@x.org", "zA", space);
    EXPECT_EQ("AddSpace", request.getElementType(0));
    EXPECT_EQ("POST", request.getElementMethod(0));
    EXPECT_EQ("g-7", request.getValue(request.getElementPath(0, "P2P/Data/Space/Guid")));
    EXPECT_FALSE(request.isAsync());
}

// These carry no P2P block and so no sender. The target is spelled out in the path instead: space,
// participant and field for a participant's change, or space and Status for the status.
TEST(ControlPlaneRequests, SpaceUpdatesAreAsynchronousPlainRequests)
{
    TSerialXML::String resp("Resp");
    resp = "Accepted";
    // Left without a value on purpose of the check: an empty ConflictTimes must still appear as an
    // element in the request.
    TSerialXML::String conflicts("ConflictTimes");
    TSerialXML::String status("Status");
    status = "Booked";
    TTimestamp when;
    when.fromString("20261201T100000Z", TTimestamp::COMPACT_UTC);
    const struct
    {
        // Held by the base type, so the checks see what a caller with a plain TRequest sees,
        // including the asynchronous flag.
        std::unique_ptr<TRequest> request;
        std::string path;
        std::string body;
    } cases[] = {
        {std::make_unique<Cntrl::UpdateSpace>(Cntrl::UpdateSpace::RESPONSE, "g1", "bo@x.org", resp),
         "/Spaces/g1/Space/Participants/bo@x.org/Participant/Resp", "Resp"},
        {std::make_unique<Cntrl::UpdateSpace>(Cntrl::UpdateSpace::CONFLICTS, "g1", "bo@x.org", conflicts),
         "/Spaces/g1/Space/Participants/bo@x.org/Participant/ConflictTimes", "ConflictTimes"},
        {std::make_unique<Cntrl::UpdateSpace>("g1", status, when), "/Spaces/g1/Space/Status", "Status"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.path, c.request->getElementType(0));
        EXPECT_EQ("POST", c.request->getElementMethod(0));
        EXPECT_TRUE(c.request->isAsync()) << c.path;
        EXPECT_TRUE(c.request->exists(c.request->getElementPath(0, c.body))) << c.path;
        EXPECT_FALSE(c.request->exists(c.request->getElementPath(0, "P2P"))) << c.path;
    }
    // Index 2 is the status update, the case that was given a time. The text is the compact UTC
    // form it was parsed from, so reordering the table would break this line.
    EXPECT_EQ("20261201T100000Z", cases[2].request->getValue(cases[2].request->getElementPath(0, "Timestamp")));
}

// A document whose text is exactly size characters.
std::unique_ptr<TXMLDoc> contentOf(size_t size)
{
    // The serialiser may add text around the element, so the right fill is searched for rather
    // than computed. Once there is some fill, one more x lengthens the text by one, so a size is
    // not jumped over. A size too small to reach ends the loop with a document of another length,
    // which the caller must check.
    auto doc = std::make_unique<TXMLDoc>();
    for (size_t fill = 0; fill < size; ++fill) {
        const std::string text = "<A>" + std::string(fill, 'x') + "</A>";
        doc->fromBuffer(text.c_str(), static_cast<int>(text.size()));
        if (doc->toString().size() == size)
            break;
    }
    return doc;
}

TEST(ControlPlaneRequests, OfflineBodiesAreZippedFromAHundredCharactersAndDecodeBack)
{
    // The two sides of the threshold and a large body: 99 characters stay plain BASE64, while 100
    // are already compressed first.
    const std::pair<size_t, const char*> cases[] = {{99, "BASE64"}, {100, "ZLIB.BASE64"}, {5000, "ZLIB.BASE64"}};
    for (const auto& c : cases) {
        std::unique_ptr<TXMLDoc> content = contentOf(c.first);
        const std::string text = content->toString();
        ASSERT_EQ(c.first, text.size());
        TIfZorbelServer::OfflineMsgPostElement element(TIfZorbelServer::OfflineMsgPostElement::ByZorbelId, "zB",
                                                       TPENDING_P2P_ACCESS_RESPONSE, *content);
        // The element names its own chain in the EC attribute, and the decoder is given that value
        // and not the expected one, just as a receiver would do it.
        const std::string chain = element.getAttribute("/TReq/Message", "EC");
        EXPECT_EQ(c.second, chain);
        std::string decoded;
        EXPECT_TRUE(Cntrl::decodeOfflineBody(chain, element.getValue("/TReq/Message/Body"), decoded));
        EXPECT_EQ(text, decoded);
    }
}

// Encodes with any chain, including ones the decoder must refuse. The result is cut to the
// reported length, since the buffer itself does not tell how much of it is filled.
std::string encode(const std::string& chain, const std::string& text)
{
    TDataFormat format(chain);
    TDataCoder::Buffer out;
    size_t length = 0;
    EXPECT_TRUE(format.encode(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, length));
    return std::string(reinterpret_cast<const char*>(out.get()), length);
}

// The cap counts decoded characters: 1000 bytes take about 1336 characters in BASE64 and are still
// accepted under a cap of 1000, while 1001 bytes are refused.
TEST(ControlPlaneRequests, OfflineBodiesOfOtherChainsOrAboveTheMessageCapAreRefused)
{
    // The cap is shared by the whole process, so the old value is kept and put back at the end.
    // The checks between are EXPECTs, which do not leave the function before that.
    const size_t old = TTransportRx::maxMessageSize();
    TTransportRx::setMaxMessageSize(1000);
    const std::string fits(1000, 'a');
    const std::string over(1001, 'a');
    // Repeated characters compress to far less than the cap, so this body looks small until it is
    // inflated. Checking the encoded length alone would let it through.
    const std::string bomb(200000, 'a');
    const struct
    {
        std::string chain;
        std::string body;
        // Besides size, the chain must be one of the two known ones and must match the body. ZLIB
        // alone, an unknown first step, an empty chain, an empty body and a plain body labelled as
        // compressed are all refused.
        bool taken;
    } cases[] = {
        {"BASE64", encode("BASE64", fits), true},
        {"ZLIB.BASE64", encode("ZLIB.BASE64", fits), true},
        {"BASE64", encode("BASE64", over), false},
        {"ZLIB.BASE64", encode("ZLIB.BASE64", over), false},
        {"ZLIB.BASE64", encode("ZLIB.BASE64", bomb), false},
        {"ZLIB", encode("ZLIB", fits), false},
        {"ENC.BASE64", encode("BASE64", fits), false},
        {"", encode("BASE64", fits), false},
        {"BASE64", "", false},
        {"ZLIB.BASE64", encode("BASE64", fits), false},
    };
    for (const auto& c : cases) {
        // Starts non-empty to show that a refusal clears the output, so a caller that ignores the
        // result cannot pick up text from an earlier message.
        std::string text = "left over";
        EXPECT_EQ(c.taken, Cntrl::decodeOfflineBody(c.chain, c.body, text)) << c.chain << " " << c.body.size();
        EXPECT_EQ(c.taken ? fits : std::string(), text) << c.chain;
    }
    TTransportRx::setMaxMessageSize(old);
}

}

namespace {

TCalendarEvent event(const std::string& id, const std::string& owner, TBusyStatus status, const std::string& summary)
{
    TCalendarEvent e;
    e.eventID = id;
    e.contactID = owner;
    e.srcID = "src-" + id;
    e.dtStart.set(TTimestamp(int64_t(1000) * 1000000));
    e.dtEnd.set(TTimestamp(int64_t(2000) * 1000000));
    e.busyStatus.set(status);
    e.summary.set(summary);
    return e;
}

// Adds to the database fixture a binding for building buddy groups, and helpers for counting live
// rows and for making a request that carries free/busy data.
class BuddyDataTest : public CntrlDatabaseTest
{
protected:
    RecordingBinding binding;

    std::string rowCount(const std::string& owner)
    {
        // A row counts as live when its deleted flag is 0 or was never set. Testing for 0 alone
        // would miss NULL, which compares as neither equal nor unequal in SQL.
        return raw("SELECT COUNT(*) FROM FreeBusyTbl WHERE ContactID='" + owner + "' AND (deleted IS NULL OR deleted=0)");
    }

    // A request of the sender carrying one busy event.
    static std::unique_ptr<Cntrl::UserPipeRequest> carrying(const std::string& sender)
    {
        auto request = std::make_unique<Cntrl::AccessGranted>("s@x.org", sender, 1);
        TFreeBusyXML data;
        data.timestamp = "Tue, 01 Dec 2026 10:00:00 GMT";
        // The owner in the message is deliberately meaningless. The import files the event under
        // the contact found for the sender, as the replacement test below shows.
        data.events.addCopy(event("e9", "whatever", BUSY_BUSY, ""));
        request->setData(data);
        return request;
    }
};

TEST_F(BuddyDataTest, TheOwnGroupsBusyTimeTravelsWithoutSummaries)
{
    // Two local events with different status: the busy e1 is expected to travel and the tentative
    // e2 to stay behind.
    storeFreeBusyRows(db, {event("e1", TFreeBusyTable::kLocalContact, BUSY_BUSY, "X"),
                 event("e2", TFreeBusyTable::kLocalContact, BUSY_TENTATIVE, "Y")});
    // The pipe's user equals the group's own id, which makes this the user's own group. Its data
    // comes from the rows stored under the local contact.
    TBuddyGroup own(binding, db, "zA", TPipeNameCache("zA"));
    TTimestamp stamp;
    stamp.fromString("Tue, 01 Dec 2026 10:00:00 GMT", TTimestamp::RFC822);
    // The exported data takes its timestamp from the group, so it has to be set before the attach.
    own.updateTimestamp(stamp);

    Cntrl::AccessGranted request("a@x.org", "zA", 1);
    request.attachBuddyData(own);
    ASSERT_TRUE(request.hasBuddyData());
    TFreeBusyXML data;
    ASSERT_TRUE(request.getData(data));
    EXPECT_EQ("Tue, 01 Dec 2026 10:00:00 GMT", data.timestamp.get());
    ASSERT_EQ(1u, data.events.size());
    EXPECT_EQ("e1", data.events.at(0).eventID.get());
    EXPECT_FALSE(data.events.at(0).summary.isPresent());
    // Searches the raw message as well, because a summary missing from the parsed record could
    // still have been sent in the text.
    EXPECT_EQ(std::string::npos, request.toString().find("Summary")) << request.toString();

    // A group without a file (no contact of the user) attaches nothing.
    TBuddyGroup stranger(binding, db, "zA", TPipeNameCache("zNobody"));
    Cntrl::AccessGranted plain("a@x.org", "zA", 1);
    plain.attachBuddyData(stranger);
    EXPECT_FALSE(plain.hasBuddyData());
}

// Each case must leave both the table and the group's time alone. Moving the time without the rows
// would make the old copy look up to date.
TEST_F(BuddyDataTest, DataIsNotAppliedForASenderThatIsNoContactGrantingAccess)
{
    contact("granting@x.org", "zGrant", 0, 1);
    // The closing argument is the one that counts here: 1 for the contact granting access to the
    // user, 0 for this one, which therefore may not deliver data.
    contact("closed@x.org", "zClosed", 1, 0);
    const struct
    {
        const char* name;
        std::string sender;
        std::string groupUser;
    } cases[] = {
        {"unknown sender", "zStranger", "zStranger"},
        {"no access granted", "zClosed", "zClosed"},
        {"another user's group", "zGrant", "zClosed"},
        {"own group: the local file is never replaced", "zGrant", "zGrant"},
    };
    TLogCapture log("Zorbel.RT.FB");
    for (const auto& c : cases) {
        // The last case's group is the user's own: its file refuses imports.
        const std::string ownId = c.groupUser == "zGrant" ? "zGrant" : "zA";
        TBuddyGroup group(binding, db, ownId, TPipeNameCache(c.groupUser));
        const TTimestamp before(int64_t(5) * 1000000);
        group.updateTimestamp(before);
        std::unique_ptr<Cntrl::UserPipeRequest> request = carrying(c.sender);
        EXPECT_FALSE(request->applyBuddyData(db, group)) << c.name;
        EXPECT_EQ(before.getTime(), group.getTimestamp().getTime()) << c.name;
    }
    // The own-group case passes the sender check and fails later, at the import, so it leaves this
    // line in the log. That tells it apart from a refusal of the sender.
    EXPECT_TRUE(log.contains("free/busy of zGrant not imported; its time stays")) << log.all();
    EXPECT_EQ("0", rowCount(TFreeBusyTable::kLocalContact));
    // Counts deleted rows too, so an import that was written and then undone by marking would also
    // show.
    EXPECT_EQ("0", raw("SELECT COUNT(*) FROM FreeBusyTbl"));
}

// The counterpart of the refusals: sender and group are the same contact, it grants access, and
// the group is not the user's own, so the copy is replaced and the time moves.
TEST_F(BuddyDataTest, DataOfAContactGrantingAccessReplacesItsCopyAndTime)
{
    const std::string contactId = contact("granting@x.org", "zGrant", 0, 1);
    // A live row from an earlier copy. It must no longer count afterwards, which shows that the
    // import replaces the contact's rows rather than merging into them.
    storeFreeBusyRows(db, {event("old", contactId, BUSY_BUSY, "")});
    TBuddyGroup group(binding, db, "zA", TPipeNameCache("zGrant"));
    std::unique_ptr<Cntrl::UserPipeRequest> request = carrying("zGrant");
    EXPECT_TRUE(request->applyBuddyData(db, group));
    EXPECT_EQ("Tue, 01 Dec 2026 10:00:00 GMT", group.getTimestamp().toString(TTimestamp::RFC822));
    EXPECT_EQ("1", rowCount(contactId));
    // The stored id is the sent id followed by the contact's, here "e9" plus contactId, so equal
    // event ids from two contacts do not collide.
    EXPECT_EQ("e9" + contactId, raw("SELECT EventID FROM FreeBusyTbl WHERE ContactID='" + contactId +
                                    "' AND (deleted IS NULL OR deleted=0)"));
}

}
