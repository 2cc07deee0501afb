#include "p2p/tsvrp2pcntrl.h"

#include "base/ttimings.h"
#include "command/tcommandstatus.h"
#include "freebusyrows.h"
#include "p2p/tbuddygroup.h"
#include "p2p/tfreebusyxml.h"
#include "p2p/tifp2pcntrl_requests.h"
#include "svrfixture.h"
#include "tables/tfreebusytable.h"
#include "tables/tspacetable.h"
#include "xml/tspacexml.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Cntrl = TIfP2PCntrl;
using Request = std::unique_ptr<TCommandMsgBase>;

TCalendarEvent busy(const std::string& id, const std::string& owner, const std::string& summary)
{
    TCalendarEvent e;
    e.eventID = id;
    e.contactID = owner;
    e.dtStart.set(TTimestamp(int64_t(1000) * 1000000));
    e.dtEnd.set(TTimestamp(int64_t(2000) * 1000000));
    e.busyStatus.set(BUSY_BUSY);
    e.summary.set(summary);
    return e;
}

Request accessRequest(const std::string& zid, int level, const std::string& stamp)
{
    TAccessRequest outgoing;
    outgoing.requestBody.accessLevel.set(static_cast<TAccessLevel>(level));
    outgoing.requestBody.timestamp = stamp;
    outgoing.from.value().firstName = "Bo";
    outgoing.from.value().lastName = "Ray";
    outgoing.from.value().email = "bo@x.org";
    return std::make_unique<Cntrl::AccessRequest>("bo@x.org", zid, "POST", &outgoing);
}

TSpaceXML space(const std::string& guid, const std::string& host, const std::string& summary)
{
    TSpaceXML made("Space", nullptr, TTimestamp::SECONDS);
    made.guid = guid;
    made.spaceID = "sid-" + guid;
    made.summary = summary;
    const struct
    {
        TSpaceParticipantType type;
        const char* email;
        std::string zid;
    } parts[] = {{PARTICIPANT_HOST, "h@x.org", host}, {PARTICIPANT_BUDDY, "a@x.org", "zA"},
                 {PARTICIPANT_BUDDY, "p@x.org", "zP"}};
    for (const auto& p : parts) {
        TSpaceXML::SpaceParticipant& participant = made.participants.addCopy(
            TSpaceXML::SpaceParticipant("Participant", nullptr, TTimestamp::SECONDS));
        participant.type.set(p.type);
        participant.email = p.email;
        participant.zorbelId = p.zid;
    }
    return made;
}

}

TEST_F(ServerTest, ARequestWhoseSenderIsNotTheTransportsSourceChangesNothingAndIsNotAnswered)
{
    const std::string bo = contact("bo@x.org", "zB", 1, 0);
    ASSERT_TRUE(storeOutgoingRequest(bo));
    TAccessMsgBody::AccessResponse granted;
    granted.accessLevel.set(ACCESS_FREEBUSY);
    const std::function<Request()> forged[] = {
        [] { return Request(new Cntrl::AccessQuery("bo@x.org", "zB")); },
        [] { return Request(new Cntrl::AccessGranted("bo@x.org", "zB", 1)); },
        [] { return accessRequest("zB", 1, "Mon, 01 Jun 2026 10:00:00 GMT"); },
        [&] { return Request(new Cntrl::AccessResponse("bo@x.org", "zB", "POST", granted)); },
        [] { return Request(new Cntrl::FreeBusyRequest("bo@x.org", "zB", "zA")); },
        [] { return Request(new Cntrl::AddRemoteSpace("bo@x.org", "zB", space("g1", "zB", "s"))); },
    };
    for (const auto& make : forged)
        deliver(make(), "zEvil");
    // Requests run in order: once this is answered, the forged ones have run.
    EXPECT_EQ(StatusSuccess, ask(std::make_unique<Cntrl::AccessQuery>("bo@x.org", "zB"), "zB"));
    EXPECT_EQ(1u, answers.size());
    EXPECT_EQ("0", raw("SELECT RemoteAccess FROM Contacts WHERE ContactID='" + bo + "'"));
    EXPECT_EQ("0", count("IncomingRequests"));
    EXPECT_EQ("1", count("OutgoingRequests"));
    EXPECT_EQ("0", count("Spaces"));
    EXPECT_EQ("0", count("History"));
    // Only the genuine query's notification.
    EXPECT_EQ(std::vector<int>{TPENDING_P2P_ACCESS_NOTIF}, actionsFor("zB"));
    // A message without a source the transport can name is refused as well.
    deliver(std::make_unique<Cntrl::AccessGranted>("bo@x.org", "zB", 1), "");
    EXPECT_EQ(StatusSuccess, ask(std::make_unique<Cntrl::AccessQuery>("bo@x.org", "zB"), "zB"));
    EXPECT_EQ(2u, answers.size());
    EXPECT_EQ("0", raw("SELECT RemoteAccess FROM Contacts WHERE ContactID='" + bo + "'"));
}

TEST_F(ServerTest, FreeBusyGoesOnlyToTheCallersTheDataBelongsTo)
{
    const std::string granted = contact("g@x.org", "zG", 1, 0);
    contact("c@x.org", "zC", 0, 0);
    const std::string lender = contact("l@x.org", "zL", 0, 1);
    // Known by address only: the address proves nothing.
    contact("e@x.org", "", 1, 0);
    binding.getLocalBuddyGroup(db, "zL")->addMember("zA");
    storeFreeBusyRows(db, {busy("own1", TFreeBusyTable::kLocalContact, "Dentist"), busy("l1", lender, "")});
    const struct
    {
        const char* name;
        std::string asked;
        std::string sender;
        int status;
    } cases[] = {
        {"own data to another peer of the user", "zA", "zA", StatusSuccess},
        {"own data to a contact granted access", "zA", "zG", StatusSuccess},
        {"own data to a contact not granted access", "zA", "zC", StatusUnauthorized},
        {"own data to a stranger", "zA", "zX", StatusUnauthorized},
        {"own data to a sender known by address only", "zA", "zE", StatusUnauthorized},
        {"a contact's copy to that contact", "zL", "zL", StatusSuccess},
        {"a contact's copy to a member of its group", "zL", "zA", StatusSuccess},
        {"a contact's copy to another contact", "zL", "zG", StatusUnauthorized},
        {"the data of nobody the user knows", "zQ", "zA", StatusFail},
    };
    for (const auto& c : cases) {
        const size_t index = answers.size();
        const std::string email = c.sender == "zE" ? "e@x.org" : "x@x.org";
        EXPECT_EQ(c.status, ask(std::make_unique<Cntrl::FreeBusyRequest>(email, c.sender, c.asked), c.sender))
            << c.name;
        const std::string text = answers.text(index);
        EXPECT_EQ(c.status == StatusSuccess, text.find("BuddyData") != std::string::npos) << c.name;
        EXPECT_EQ(std::string::npos, text.find("Summary")) << c.name;
        EXPECT_EQ(std::string::npos, text.find("Dentist")) << c.name;
    }
    EXPECT_NE(std::string::npos, answers.text(0).find("own1"));
    EXPECT_NE(std::string::npos, answers.text(5).find("l1"));
    // No group is made for an id nobody has.
    EXPECT_TRUE(binding.globalList.end() ==
                std::find(binding.globalList.begin(), binding.globalList.end(), "+zQ/0"));
}

TEST_F(ServerTest, ASpaceIsTakenOnlyFromItsHostAndNeverReplacesAnother)
{
    // The user's own space and one of another host, both under Guids a peer may name.
    TXMLDoc own("");
    TSerialXML::toMessage(space("mine", "zA", "own"), own, "/");
    ASSERT_TRUE(TSpaceTable::DbEntry(db, TSpaceTable::KEY_GUID, "mine").save(own));
    ASSERT_EQ(StatusSuccess, ask(std::make_unique<Cntrl::AddRemoteSpace>("k@x.org", "zK", space("theirs", "zK", "k")),
                                 "zK"));
    const struct
    {
        const char* name;
        std::string guid;
        std::string host;
        std::string sender;
        int status;
    } cases[] = {
        {"from a participant that is not the host", "new1", "zH", "zP", StatusUnauthorized},
        {"claiming to host the user's own space", "mine", "zH", "zH", StatusUnauthorized},
        {"claiming another host's space", "theirs", "zH", "zH", StatusUnauthorized},
        {"from its host", "new2", "zH", "zH", StatusSuccess},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status, ask(std::make_unique<Cntrl::AddRemoteSpace>("h@x.org", c.sender,
                                                                        space(c.guid, c.host, "offered")),
                                c.sender))
            << c.name;
    EXPECT_EQ("own", raw("SELECT Summary FROM Spaces WHERE Guid='mine'"));
    EXPECT_EQ("k", raw("SELECT Summary FROM Spaces WHERE Guid='theirs'"));
    EXPECT_EQ("0", count("Spaces", "Guid='new1'"));
    EXPECT_EQ("True", raw("SELECT IsRemote FROM Spaces WHERE Guid='new2'"));
    EXPECT_EQ(std::vector<int>{TPENDING_WEB_CHECK_SPACE_CONFLICT}, actionsFor("new2"));

    // Its host sending it again keeps what changed since.
    TRemoteSpaceXML changed(nullptr, TTimestamp::SECONDS);
    {
        TSpaceTable::DbEntry entry(db, TSpaceTable::KEY_GUID, "new2");
        TXMLDoc row("");
        ASSERT_TRUE(entry.load(row));
        TSerialXML::fromMessage(changed, row, "/Space");
        changed.summary = "changed";
        TXMLDoc record("");
        TSerialXML::toMessage(changed, record, "/");
        ASSERT_TRUE(entry.save(record));
    }
    EXPECT_EQ(StatusSuccess,
              ask(std::make_unique<Cntrl::AddRemoteSpace>("h@x.org", "zH", space("new2", "zH", "offered")), "zH"));
    EXPECT_EQ("changed", raw("SELECT Summary FROM Spaces WHERE Guid='new2'"));
}

TEST_F(ServerTest, LogFilesGoOnlyToAnotherPeerOfTheUserAndAtMostOnceInThePeriod)
{
    contact("bo@x.org", "zB", 1, 1);
    const double scale = TTimings::scale();
    // The hour becomes 0.36 s.
    TTimings::setScale(0.0001);
    auto fromUser = [](const std::string& zid) {
        return Request(new Cntrl::UserPipeRequest("a@x.org", zid, "/GetLogs", "POST"));
    };
    EXPECT_EQ(StatusUnauthorized, ask(fromUser("zB"), "zB")) << "a contact";
    EXPECT_EQ(StatusSuccess, ask(fromUser("zA"), "zA")) << "another peer of the user";
    EXPECT_EQ(1, server->uploads.load());
    EXPECT_EQ("ann@x.org", server->lastEmail);
    EXPECT_EQ(StatusUnauthorized, ask(fromUser("zA"), "zA")) << "again within the period";
    EXPECT_EQ(1, server->uploads.load());
    EXPECT_TRUE(waitUntil([&] { return ask(fromUser("zA"), "zA") == StatusSuccess; }));
    EXPECT_EQ(2, server->uploads.load());
    // Offline, nobody vouches for the sender.
    auto message = std::make_shared<TXMLDoc>("Message");
    message->addNode("/Message", "Body");
    Request request = fromUser("zA");
    message->addSubXml("/Message/Body", *request);
    TTimings::setScale(scale);
    server->handleOfflineMessages({message});
    EXPECT_EQ(2, server->uploads.load());
}

TEST_F(ServerTest, AnAnswerAsAskedGrantsTheLevelAndBringsTheDataOnceAndAnotherIsKeptWithTheRequest)
{
    const struct
    {
        const char* name;
        std::string zid;
        TAccessLevel answered;
        const char* rowsLeft;
        const char* remoteAccess;
        const char* busyRows;
    } cases[] = {
        {"granted as asked", "zB", ACCESS_FREEBUSY, "0", "1", "1"},
        {"answered with another level", "zD", ACCESS_NONE, "1", "0", "0"},
    };
    for (const auto& c : cases) {
        const std::string id = contact(c.zid + "@x.org", c.zid, 0, 0);
        ASSERT_TRUE(storeOutgoingRequest(id));
        auto answer = [&] {
            TAccessMsgBody::AccessResponse body;
            body.accessLevel.set(c.answered);
            body.timestamp = "Tue, 01 Dec 2026 09:00:00 GMT";
            auto request = std::make_unique<Cntrl::AccessResponse>("x@x.org", c.zid, "POST", body);
            TFreeBusyXML data;
            data.timestamp = "Tue, 01 Dec 2026 10:00:00 GMT";
            data.events.addCopy(busy("e1", "whatever", ""));
            request->setData(data);
            return request;
        };
        // The second delivery of the same answer changes nothing more.
        for (int delivery = 0; delivery < 2; ++delivery)
            EXPECT_EQ(StatusSuccess, ask(answer(), c.zid)) << c.name;
        EXPECT_EQ(c.rowsLeft, count("OutgoingRequests", "ContactID='" + id + "'")) << c.name;
        EXPECT_EQ(c.remoteAccess, raw("SELECT RemoteAccess FROM Contacts WHERE ContactID='" + id + "'")) << c.name;
        EXPECT_EQ(c.busyRows, count("FreeBusyTbl", "ContactID='" + id + "'")) << c.name;
    }
    EXPECT_EQ("2", count("History", "Type='AccessResponseReceived'"));
    EXPECT_EQ("None", raw("SELECT RspLevel FROM OutgoingRequests WHERE RspLevel IS NOT NULL AND RspLevel<>''"));
}

TEST_F(ServerTest, ARequestForTheLevelAlreadyGrantedIsAnsweredAtOnceAndAnotherIsStoredOnce)
{
    contact("g@x.org", "zG", 1, 0);
    const std::string asking = contact("n@x.org", "zN", 0, 0);
    EXPECT_EQ(StatusSuccess, ask(accessRequest("zG", 1, "Mon, 01 Jun 2026 10:00:00 GMT"), "zG"));
    EXPECT_EQ(std::vector<int>{TPENDING_P2P_ACCESS_RESPONSE}, actionsFor("zG"));
    for (int delivery = 0; delivery < 2; ++delivery)
        EXPECT_EQ(StatusSuccess, ask(accessRequest("zN", 1, "Mon, 01 Jun 2026 10:00:00 GMT"), "zN"));
    EXPECT_EQ("1", count("IncomingRequests"));
    EXPECT_EQ("zN", raw("SELECT ZorbelID FROM IncomingRequests WHERE ContactID='" + asking + "'"));
    EXPECT_EQ("1", count("History", "Type='AccessRequestReceived'"));
    EXPECT_TRUE(actionsFor("zN").empty());
}

// A contact added by its address alone is named by the request it sends;
// one with a name keeps it.
TEST_F(ServerTest, ARequestNamesOnlyAContactWithoutAName)
{
    const std::string bare = contact("n@x.org", "zN", 0, 0, "", "");
    const std::string named = contact("g@x.org", "zG", 0, 0, "Gus", "");
    for (const char* zid : {"zN", "zG"})
        EXPECT_EQ(StatusSuccess, ask(accessRequest(zid, 1, "Mon, 01 Jun 2026 10:00:00 GMT"), zid));
    auto name = [this](const std::string& id) {
        TXMLDoc doc;
        TContact read;
        if (TContactTable::DbEntry(db, 0, id).load(doc))
            TSerialXML::fromMessage(read, doc, "/Contact");
        return read.fullName();
    };
    EXPECT_EQ("Bo Ray", name(bare));
    EXPECT_EQ("Gus ", name(named));
}

TEST_F(ServerTest, ASpaceChangesOnlyByTheParticipantItConcernsAndItsStatusOnlyByTheHost)
{
    contact("q@x.org", "zQ", 0, 0);
    ASSERT_EQ(StatusSuccess,
              ask(std::make_unique<Cntrl::AddRemoteSpace>("h@x.org", "zH", space("g", "zH", "offered")), "zH"));
    TSpaceResponseXML answer(nullptr, TTimestamp::COMPACT_UTC);
    answer.status.set(RESPONSE_RESPONDED);
    answer.timestamp.setTime(TTimestamp(int64_t(2000000000) * 1000000));
    TSpaceStatusField booked;
    booked.set(SPACE_BOOKED);
    const TTimestamp later(int64_t(2000000000) * 1000000);
    using Form = Cntrl::UpdateSpace;
    // Changes are not answered: each batch ends with a query that is.
    const struct
    {
        const char* name;
        std::function<Request()> change;
        std::string sender;
    } refused[] = {
        {"status from a participant", [&] { return Request(new Form("sid-g", booked, later)); }, "zP"},
        {"response from the host", [&] { return Request(new Form(Form::RESPONSE, "sid-g", "p@x.org", answer)); },
         "zH"},
        {"response under an address of another case",
         [&] { return Request(new Form(Form::RESPONSE, "sid-g", "P@x.org", answer)); }, "zP"},
    };
    for (const auto& c : refused)
        deliver(c.change(), c.sender);
    ASSERT_EQ(StatusSuccess, ask(std::make_unique<Cntrl::AccessQuery>("q@x.org", "zQ"), "zQ"));
    auto stored = [&] {
        TSpaceXML loaded("Space", nullptr, TTimestamp::SECONDS);
        TSpaceTable::DbEntry entry(db, TSpaceTable::KEY_GUID, "g");
        TXMLDoc row("");
        EXPECT_TRUE(entry.load(row));
        TSerialXML::fromMessage(loaded, row, "/Space");
        return std::make_pair(static_cast<int>(loaded.status.get()),
                              static_cast<int>(loaded.participants.at(loaded.findParticipant("p@x.org")).resp.status.get()));
    };
    EXPECT_EQ(std::make_pair(int(SPACE_CREATED), int(RESPONSE_NOT_RESPONDED)), stored());
    EXPECT_EQ("0", count("History", "Type='SpaceResponseReceived'"));

    deliver(Request(new Form("sid-g", booked, later)), "zH");
    deliver(Request(new Form(Form::RESPONSE, "sid-g", "p@x.org", answer)), "zP");
    ASSERT_EQ(StatusSuccess, ask(std::make_unique<Cntrl::AccessQuery>("q@x.org", "zQ"), "zQ"));
    EXPECT_EQ(std::make_pair(int(SPACE_BOOKED), int(RESPONSE_RESPONDED)), stored());
    EXPECT_EQ("1", count("History", "Type='SpaceResponseReceived'"));
}
