/*
 * Checks creating, listing, reading and deleting spaces through the browser interface, with
 * pending actions recorded as they run. spaceXml() builds a space, ask() sends it, and the effect
 * is read back from three places: the answer, the stored space through loadSpace(), and the
 * actions through ranActions(). serviceAccepts() can be hooked to the upload action to play the
 * web service. ranActions() also empties the list it returns, so a later check sees only what ran
 * since.
 */
#include "uisessiontest.h"

#include "tables/tcontacttable.h"
#include "tables/tspacetable.h"
#include "tlogcapture.h"
#include "xml/tserialxml.h"
#include "xml/tstatusentryxml.h"
#include "xml/tspacexml.h"

#include <sstream>

namespace {
struct Person
{
    int type;
    std::string email;
};

class SpaceVerbsTest : public UiSessionTest
{
protected:
    void SetUp() override { UiSessionTest::SetUp(); openCat(); }

    // A space's XML with one proposed slot starting at start (seconds).
    static std::string spaceXml(const std::string& guid, const std::vector<Person>& people, int64_t start)
    {
        TSpaceXML space("Space", nullptr, TTimestamp::SECONDS);
        space.guid = guid;
        space.summary = "Plan";
        space.meetingLength = "30";
        for (const Person& person : people) {
            // One call per person, after which the last element is filled: this relies on the
            // container's resize(1) adding an element, not setting the size to one.
            space.participants.resize(1);
            TSpaceXML::SpaceParticipant& p = space.participants.at(space.participants.size() - 1);
            p.type.set(person.type);
            p.email.set(person.email);
            // An id made up by the sender; the tests expect the looked-up id or an empty one in
            // its place.
            p.zorbelId = "forged";
        }
        space.originalSpaceTimes.resize(1);
        // Seconds are scaled by a million: 3000000 becomes 3000000000000. The slot ends 1800
        // seconds later, which matches the meeting length of 30 minutes.
        space.originalSpaceTimes.at(0).start.set(TTimestamp(start * 1000000));
        space.originalSpaceTimes.at(0).end.set(TTimestamp((start + 1800) * 1000000));
        std::ostringstream out;
        TSerialXML::writeToStream(out, space);
        return out.str();
    }

    bool loadSpace(const std::string& guid, TSpaceXML& space)
    {
        TSpaceTable::DbEntry entry(userId, TSpaceTable::KEY_GUID, guid);
        TXMLDoc doc("");
        if (!entry.load(doc))
            return false;
        TSerialXML::fromMessage(space, doc, "/");
        return true;
    }

    // Answers the upload as the web service would: the service's id and the
    // host's address written into the stored space.
    void serviceAccepts(const TPendingAction& action)
    {
        // Runs with the upload action, before the POST is answered, which is how the address gets
        // into that answer. The whole record is read, changed and saved, so the participants as
        // the server typed them are kept.
        TSpaceXML space("Space", nullptr, TTimestamp::SECONDS);
        ASSERT_TRUE(loadSpace(action.getItemId(), space));
        space.spaceID = "sp-" + action.getItemId();
        for (std::size_t i = 0; i < space.participants.size(); ++i)
            if (space.participants.at(i).isHost())
                space.participants.at(i).spaceURL = "https://svc.example/s/" + action.getItemId();
        TSpaceTable::DbEntry entry(userId, TSpaceTable::KEY_GUID, action.getItemId());
        TXMLDoc doc("");
        TSerialXML::toMessage(space, doc, "/");
        ASSERT_TRUE(entry.save(doc));
    }

    std::vector<std::pair<int, std::string>> ranActions()
    {
        std::vector<std::pair<int, std::string>> ran;
        for (const RecordingAction::Run& record : RecordingAction::take())
            ran.emplace_back(record.type, record.item);
        return ran;
    }

    static std::vector<std::pair<int, std::string>> followUps(const std::string& guid)
    {
        // The order matters, since the tests compare whole vectors: the upload first, then the
        // conflict check. Creating and deleting a space are followed by the same pair.
        return {{TPENDING_WEB_SEND_SPACES, guid}, {TPENDING_WEB_CHECK_SPACE_CONFLICT, guid}};
    }

    static std::string querySpaces(int64_t from, int64_t to, const std::string& paging,
                                   const std::string& sort = "CreatedTime")
    {
        return "<QuerySpaces><FromDate>" + std::to_string(from) + "</FromDate><ToDate>" + std::to_string(to) +
               "</ToDate><SortBy>" + sort + "</SortBy><Paging>" + paging + "</Paging></QuerySpaces>";
    }
};
}

TEST_F(SpaceVerbsTest, ACreatedSpaceHasItsParticipantsTypedIsFollowedUpAndAnswersTheServicesAddress)
{
    // The second argument and the id decide the expected type: 1 with zkim makes a buddy, 0 with
    // zlou a user who is no buddy, and 0 without an id a non-user.
    addSharingContact("kim@example.com", 1, "zkim");
    addSharingContact("lou@example.com", 0, "zlou");
    addSharingContact("max@example.com", 0, "");
    RecordingAction::onExecute(TPENDING_WEB_SEND_SPACES, [this](const TPendingAction& action) { serviceAccepts(action); });

    const std::vector<Person> people = {
        {PARTICIPANT_ATTENDEE, "kim@example.com"}, {PARTICIPANT_HOST, "someone@else.org"},
        {PARTICIPANT_ATTENDEE, "lou@example.com"}, {PARTICIPANT_ATTENDEE, "max@example.com"},
        {PARTICIPANT_BUDDY, "nobody@example.com"}, {PARTICIPANT_ATTENDEE, "k%"},
        {PARTICIPANT_ATTENDEE, "_im@example.com"}, {PARTICIPANT_ATTENDEE, "'"}};
    ASSERT_EQ(server->ask(base + "/Spaces", "POST", {spaceXml("", people, 3000000)}), 200);
    const std::string guid = server->last().getValue("/TMsg/TRes/Guid");
    EXPECT_EQ(guid.size(), 36u);
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/Created"), "True");
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/SpaceURL"), "https://svc.example/s/" + guid);
    EXPECT_EQ(ranActions(), followUps(guid));
    EXPECT_EQ(TPendingAction::findByItemId(userId, guid).size(), 2u);

    TSpaceXML stored("Space", nullptr, TTimestamp::SECONDS);
    ASSERT_TRUE(loadSpace(guid, stored));
    struct Expected
    {
        std::string email;
        int type;
        std::string zorbelId;
    };
    const std::vector<Expected> expected = {
        {"kim@example.com", PARTICIPANT_BUDDY, "zkim"},     {"cat@example.com", PARTICIPANT_HOST, "zcat"},
        {"lou@example.com", PARTICIPANT_USER_NON_BUDDY, "zlou"}, {"max@example.com", PARTICIPANT_NON_USER, ""},
        {"nobody@example.com", PARTICIPANT_NON_USER, ""},   {"k%", PARTICIPANT_NON_USER, ""},
        {"_im@example.com", PARTICIPANT_NON_USER, ""},      {"'", PARTICIPANT_NON_USER, ""}};
    ASSERT_EQ(stored.participants.size(), expected.size());
    for (const Expected& e : expected) {
        const int i = stored.findParticipant(e.email);
        ASSERT_GE(i, 0) << e.email;
        EXPECT_EQ(stored.participants.at(i).type.get(), e.type) << e.email;
        EXPECT_EQ(stored.participants.at(i).zorbelId.get(), e.zorbelId) << e.email;
    }
}

TEST_F(SpaceVerbsTest, WithoutTheServicesAnswerTheSpaceStaysStoredAndIsNotCreated)
{
    TLogCapture log("Zorbel.RT.IF.UI");
    // This test hooks nothing to the upload, so no id or address comes from the service. The
    // request still succeeds, but with Created False.
    ASSERT_EQ(server->ask(base + "/Spaces", "POST",
                         {spaceXml("given-1", {{PARTICIPANT_ORGANIZER, "x@y.org"}, {PARTICIPANT_ATTENDEE, "a@b.org"}},
                                   3100000)}),
              200);
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/Guid"), "given-1");
    EXPECT_TRUE(log.contains("Creating space.  ID=given-1", "INFO"));
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/Created"), "False");
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/SpaceURL"), "");
    EXPECT_EQ(ranActions(), followUps("given-1"));
    TSpaceXML stored("Space", nullptr, TTimestamp::SECONDS);
    ASSERT_TRUE(loadSpace("given-1", stored));
    EXPECT_EQ(stored.participants.at(0).email.get(), "cat@example.com");

    // Refused before anything is stored or queued.
    for (const std::string& body : {spaceXml("bad'key", {}, 3100000), spaceXml("a b", {}, 3100000),
                                    std::string("<Other/>")})
        EXPECT_EQ(server->ask(base + "/Spaces", "POST", {body}), 400) << body;
    EXPECT_TRUE(ranActions().empty());
}

TEST_F(SpaceVerbsTest, SpacesAreListedPagedReadAndDeletedWithFollowUps)
{
    // The starts are 5000000, 5003600 and 5007200, so the window queried below, 4999000 to
    // 5100000, holds all three.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(server->ask(base + "/Spaces", "POST",
                             {spaceXml("list-" + std::to_string(i), {{PARTICIPANT_HOST, "h@x.org"}}, 5000000 + i * 3600)}),
                  200);
    // Discards the follow-ups of the three creations, so the check after the deletion sees only
    // its own.
    ranActions();

    // JSON: the total of the window, the requested page only.
    ASSERT_EQ(server->ask(base + "/GetSpaces", "POST", {querySpaces(4999000, 5100000, "0-1"), "<JSON>True</JSON>"}),
              200);
    const std::string json = server->last().getText();
    // rfind() with position 0 tests for a prefix. Page 0-1 is inclusive, so two of the three
    // spaces come back while Total stays 3.
    EXPECT_EQ(json.rfind("{\"Total\":\"3\",\"Spaces\":[{\"Space\":{", 0), 0u) << json;
    std::size_t spaces = 0;
    for (std::size_t at = json.find("{\"Space\":"); at != std::string::npos; at = json.find("{\"Space\":", at + 1))
        ++spaces;
    EXPECT_EQ(spaces, 2u);

    // XML: the whole window.
    ASSERT_EQ(server->ask(base + "/GetSpaces", "POST", {querySpaces(4999000, 5100000, "")}), 200);
    std::vector<std::string> guids;
    server->last().getValues("/TMsg/TRes/Spaces/Space/Guid", guids);
    std::sort(guids.begin(), guids.end());
    EXPECT_EQ(guids, std::vector<std::string>({"list-0", "list-1", "list-2"}));

    // A query that leaves sort and page out lists the window too.
    ASSERT_EQ(server->ask(base + "/GetSpaces", "POST",
                         {"<QuerySpaces><FromDate>4999000</FromDate><ToDate>5100000</ToDate></QuerySpaces>"}),
              200);
    guids.clear();
    server->last().getValues("/TMsg/TRes/Spaces/Space/Guid", guids);
    EXPECT_EQ(guids.size(), 3u);

    ASSERT_EQ(server->ask(base + "/Spaces", "GET"), 200);
    guids.clear();
    server->last().getValues("/TMsg/TRes/Spaces/Space/Guid", guids);
    // This list has no window and may hold other spaces as well, so it is only searched for one.
    EXPECT_NE(std::find(guids.begin(), guids.end(), "list-1"), guids.end());

    ASSERT_EQ(server->ask(base + "/Spaces/list-1", "GET"), 200);
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/Space/Guid"), "list-1");
    ASSERT_EQ(server->ask(base + "/Spaces/list-1", "DELETE"), 200);
    EXPECT_EQ(ranActions(), followUps("list-1"));
    // A deleted space answers like one that never existed, and none of these failed requests runs
    // a follow-up.
    EXPECT_EQ(server->ask(base + "/Spaces/list-1", "GET"), 500);
    EXPECT_EQ(server->ask(base + "/Spaces/list-1", "DELETE"), 500);
    EXPECT_EQ(server->ask(base + "/Spaces/nothing", "GET"), 500);
    EXPECT_TRUE(ranActions().empty());

    ASSERT_EQ(server->ask(base + "/GetSpaces", "POST", {querySpaces(4999000, 5100000, "0-9"), "<JSON>True</JSON>"}),
              200);
    // A page wider than the window is accepted; the total has dropped to 2 with list-1 gone.
    EXPECT_EQ(server->last().getText().rfind("{\"Total\":\"2\",", 0), 0u) << server->last().getText();
}

TEST_F(SpaceVerbsTest, HostileListQueriesAndKeysAreRefused)
{
    // Rejected are trailing text, a reversed range, a negative start, letters, a single number, an
    // end beyond 32 bits and a quote. An empty paging, by contrast, is accepted in the listing
    // test as the whole window.
    for (const std::string paging : {"0-1 OR 1=1", "1-0", "-1-2", "a-b", "0", "0-99999999999", "'"})
        EXPECT_EQ(server->ask(base + "/GetSpaces", "POST", {querySpaces(0, 9000000, paging)}), 400) << paging;
    EXPECT_EQ(server->ask(base + "/GetSpaces", "POST", {querySpaces(0, 9000000, "", "Bogus")}), 400);
    // Once the URL is decoded, %25 is a percent sign and %20 a blank.
    for (const std::string key : {"%25", "a'b", "x%20OR%201"})
        EXPECT_EQ(server->ask(base + "/Spaces/" + key, "DELETE"), 400) << key;
    EXPECT_EQ(server->ask(base + "/Spaces/'", "DELETE"), 400);
    // Reading with a bare percent sign gives the same 500 as an unknown space, so it does not act
    // as a wildcard.
    EXPECT_EQ(server->ask(base + "/Spaces/%", "GET"), 500);
    EXPECT_TRUE(ranActions().empty());
}
