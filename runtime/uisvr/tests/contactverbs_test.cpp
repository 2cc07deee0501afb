/*
 * Posts contact lists and calendar event queries to the UI server's verbs as one signed-in
 * account, then checks the answer, the tables and the follow-up actions against each other. A
 * posted contact is traced from the request to its new id in the answer, its stored row, the user
 * query run for it and the call to the mail add-in. Taking the recorded runs empties the record,
 * so each check sees just the runs since the previous one. Tests of the answer text, the peer
 * observer, the action factory and the id check call those classes directly instead of going
 * through the server.
 */
#include "uisessiontest.h"

#include "command/tresponse.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "tlogcapture.h"
#include "uisvr/tsvrruntimeui_contacts.h"
#include "uisvr/tuipendingaction.h"
#include "uisvr/tuiverbcontext.h"
#include "xml/tcalendarevent.h"
#include "xml/tcontact.h"
#include "xml/tcontactlist.h"
#include "xml/tserialxml.h"
#include "xml/tstatusentryxml.h"

#include <cstdlib>

namespace {
class ContactVerbsTest : public UiSessionTest
{
protected:
    // The base set-up has to come first, since the account is opened in the environment it
    // prepares.
    void SetUp() override { UiSessionTest::SetUp(); openCat(); }

    // Stores one half-hour event through the same XML form the table's writer takes. Start is in
    // seconds and is scaled by 1000000 for the timestamp, so 1000000 is stored as 1000000000000
    // and the end lies 1800 seconds later. A failed write ends this helper but not the calling
    // test, because a fatal assertion returns only from the function it stands in.
    void addEvent(const std::string& eventId, const std::string& contactId, int64_t start)
    {
        TCalendarEventList events;
        TCalendarEvent& event = events.addCopy(TCalendarEvent());
        event.eventID = eventId;
        event.contactID = contactId;
        event.dtStart.set(TTimestamp(start * 1000000));
        event.dtEnd.set(TTimestamp((start + 1800) * 1000000));
        event.srcID = "src-" + eventId;
        TXMLDoc doc("");
        TSerialXML::toMessage(events, doc, "/");
        ASSERT_TRUE(TFreeBusyTable::DbEntries(userId, "").write(doc));
    }

    // Builds the query body with the range in the same seconds addEvent takes for its start. Pass
    // contact ids raw: they are escaped here, so an id with quotes or markup reaches the server as
    // text and cannot break the XML around it.
    static std::string query(int64_t from, int64_t to, const std::vector<std::string>& contacts, bool mine)
    {
        std::string text = "<CalendarEventQuery><FromDate>" + std::to_string(from) + "</FromDate><ToDate>" +
                           std::to_string(to) + "</ToDate><Contacts>";
        for (const std::string& id : contacts)
            text += "<ContactID>" + TSerialXML::escapeXML(id) + "</ContactID>";
        return text + "</Contacts><ShowMyCalendar>" + (mine ? "True" : "False") + "</ShowMyCalendar>" +
               "</CalendarEventQuery>";
    }
};
}

TEST_F(ContactVerbsTest, PostedContactsAreStoredUnderNewIdsQueriedAndHandedToTheAddin)
{
    ASSERT_EQ(server->ask(base + "/Contacts", "POST",
                         {"<Contacts><Contact><FirstName>Dee</FirstName><LastName>Ray</LastName>"
                          "<Email><Pri>Dee@Example.COM</Pri></Email></Contact>"
                          "<Contact><FirstName>Eve</FirstName><Email><Pri>eve@example.com</Pri></Email>"
                          "<SrcID>outlook-7</SrcID></Contact>"
                          "<Contact><FirstName>Fay</FirstName><Email><Pri>fay@example.com</Pri></Email></Contact>"
                          "</Contacts>"}),
              200);
    std::vector<std::string> ids;
    server->last().getValues("/TMsg/TRes/Contacts/Contact/ContactID", ids);
    std::vector<std::string> emails;
    server->last().getValues("/TMsg/TRes/Contacts/Contact/Email", emails);
    std::vector<std::string> statuses;
    server->last().getValues("/TMsg/TRes/Contacts/Contact/Status", statuses);
    ASSERT_EQ(ids.size(), 3u);
    // Ids are compared as numbers, because as strings "10" would sort before "9". Later contacts
    // in the list must get higher ids.
    EXPECT_LT(std::atoll(ids[0].c_str()), std::atoll(ids[1].c_str()));
    EXPECT_LT(std::atoll(ids[1].c_str()), std::atoll(ids[2].c_str()));
    EXPECT_EQ(emails, std::vector<std::string>({"dee@example.com", "eve@example.com", "fay@example.com"}));
    EXPECT_EQ(statuses, std::vector<std::string>(3, "000"));

    // Stored, each with a user query that stays pending until the service answered.
    TContactTable table(userId);
    EXPECT_EQ(table.findByDataLike("dee@example.com"), ids[0]);
    EXPECT_EQ(table.getSrcId(ids[1]), "outlook-7");
    // Runs are expected in posted order, so run i belongs to ids[i]. Finding one stored action per
    // id afterwards shows that running a query does not remove it.
    const std::vector<RecordingAction::Run> ran = RecordingAction::take();
    ASSERT_EQ(ran.size(), 3u);
    for (std::size_t i = 0; i < ran.size(); ++i) {
        EXPECT_EQ(ran[i].type, TPENDING_WEB_QUERY_USER);
        EXPECT_EQ(ran[i].user, userId);
        EXPECT_EQ(ran[i].item, ids[i]);
        EXPECT_EQ(TPendingAction::findByItemId(userId, ids[i]).size(), 1u) << ids[i];
    }
    // The contact from the mail client is not sent back to it.
    EXPECT_EQ(addinCalls(), std::vector<std::string>({"add:dee@example.com", "add:fay@example.com"}));
}

// The answer's exact form: each contact's new id, its address as stored
// (lower case, an empty element without one) and its status, in posted order.
TEST_F(ContactVerbsTest, TheAnswerListsEachPostedContactInOrder)
{
    ASSERT_EQ(server->ask(base + "/Contacts", "POST",
                         {"<Contacts><Contact><FirstName>Al</FirstName><Email><Pri>Al&amp;Bo@Example.com</Pri>"
                          "</Email></Contact><Contact><FirstName>No address</FirstName></Contact></Contacts>"}),
              200);
    // The new ids cannot be known beforehand, so they are read from the parsed answer and put into
    // the expected text; everything else in it is fixed, including the ampersand being escaped
    // exactly once.
    std::vector<std::string> ids;
    server->last().getValues("/TMsg/TRes/Contacts/Contact/ContactID", ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TMsg V=\"1.0\"><TRes Status=\"SUCCESS\"><Contacts>"
              "<Contact><ContactID>" + ids[0] + "</ContactID><Email>al&amp;bo@example.com</Email><Status>000</Status>"
              "</Contact><Contact><ContactID>" + ids[1] + "</ContactID><Email/><Status>000</Status></Contact>"
              "</Contacts></TRes></TMsg>\n",
              server->lastSent());
}

// The answer written as text gives the bytes of its records written as a
// document, for every kind of text an address or an id can hold.
TEST(AddedContactsAnswer, TextAndRecordsGiveTheSameBytes)
{
    // Covers an empty list, an empty address, an empty id, markup, a line break, quotes, non-ASCII
    // bytes and outer spaces. The hex escapes end only because 't' and '@' are not hex digits; a
    // letter from a to f right after one would be read as part of it.
    const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
        {},
        {{"1229558399000", "Al&Bo@Example.COM"}, {"1229558399002", ""}},
        {{"<id>", "a<b>c\r\n@example.com"}, {"\"q'", "\xc3\xa9t\xc3\xa9@exemple.fr"}},
        {{"", " spaced @example.com "}},
    };
    for (const auto& contacts : cases) {
        TContactList posted;
        std::vector<std::string> ids;
        TSerialXML::List<TIfRuntimeUI::AddContactRspXML> records("Contacts", "Contact");
        for (const auto& contact : contacts) {
            // The three containers are filled in step: ids pairs with posted by position, while
            // each record carries its own id, address and status.
            TContact& added = posted.addCopy(TContact());
            added.email.pri = contact.second;
            ids.push_back(contact.first);
            TIfRuntimeUI::AddContactRspXML& record = records.addCopy(TIfRuntimeUI::AddContactRspXML());
            record.contactID = contact.first;
            record.email = contact.second;
            record.status = TSvrRuntimeUI::AddContactsPost::kAddedStatus;
        }
        TResponse asText;
        asText.setBodyText(TSvrRuntimeUI::AddContactsPost::answerText(posted, ids));
        TResponse asRecords;
        asRecords.setBody(records);
        // Whole responses are compared, so the envelope around the contacts has to match as well
        // as the list itself.
        EXPECT_EQ(asText.toString(), asRecords.toString()) << contacts.size();
    }
}

TEST_F(ContactVerbsTest, AContactPostedTwiceOrUnderAnIdInUseIsAddedAgainAndTheStoredOneStays)
{
    // This contact has a network id and a sharing status, which would show the damage if a post
    // under its id overwrote it. The status is copied before the post to compare with later.
    const std::string kept = addSharingContact("kim@example.com", 1, "zkim");
    const TStatusEntryXML keptStatus = statusOf(kept);
    const std::string same = "<Contact><FirstName>Lou</FirstName><Email><Pri>lou@example.com</Pri></Email></Contact>";
    ASSERT_EQ(server->ask(base + "/Contacts", "POST",
                         {"<Contacts>" + same + same + "<Contact><ContactID>" + kept +
                          "</ContactID><FirstName>Other</FirstName><Email><Pri>other@example.com</Pri></Email>"
                          "</Contact></Contacts>"}),
              200);
    std::vector<std::string> ids;
    server->last().getValues("/TMsg/TRes/Contacts/Contact/ContactID", ids);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[2], kept);
    TContactTable table(userId);
    for (const std::string& id : ids) {
        // Exactly one query per new id: the two identical contacts do not share one, and the third
        // is filed under its new id rather than the one it was posted with.
        EXPECT_EQ(storedActions(id), std::vector<std::string>{std::to_string(TPENDING_WEB_QUERY_USER) + ":" + id});
    }
    EXPECT_EQ(table.findByEmail("other@example.com"), ids[2]);
    // The contact whose id was posted keeps its names and sharing status.
    EXPECT_EQ(table.findByEmail("kim@example.com"), kept);
    const TStatusEntryXML after = statusOf(kept);
    EXPECT_EQ(after.zorbelID.get(), keptStatus.zorbelID.get());
    EXPECT_EQ(after.remoteAccess.get(), keptStatus.remoteAccess.get());
}

TEST_F(ContactVerbsTest, APostedListIsStoredWholeBeforeAnyOfItsUserQueriesRuns)
{
    // What each query saw stored when it ran: contacts, and queries kept.
    std::vector<std::pair<int, std::size_t>> seen;
    // Counts are taken before the post, so that whatever the account already holds is subtracted
    // from what the handler sees.
    const int contactsBefore = TContactTable::DbEntries(userId, "").count();
    const std::size_t queriesBefore = TPendingAction::findByGroup(userId, 0).size();
    // The handler refers to this test's local variables, so it must not be run after the test has
    // returned.
    RecordingAction::onExecute(TPENDING_WEB_QUERY_USER, [&](const TPendingAction& action) {
        seen.emplace_back(TContactTable::DbEntries(userId, "").count() - contactsBefore,
                          TPendingAction::findByGroup(userId, 0).size() - queriesBefore);
        (void)action;
    });
    std::string list = "<Contacts>";
    for (const char* name : {"gus", "hal", "ida", "jo"})
        list += std::string("<Contact><Email><Pri>") + name + "@example.com</Pri></Email></Contact>";
    ASSERT_EQ(server->ask(base + "/Contacts", "POST", {list + "</Contacts>"}), 200);
    // Four queries each saw four contacts and four kept queries. Storing and running one contact
    // at a time would have given 1 and 1 for the first. The last query still seeing four also
    // shows that those run before it stay stored.
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::size_t>>(4, {4, 4})));
}

TEST_F(ContactVerbsTest, CalendarEventsOfContactsWithoutAccessArePlaceholders)
{
    const std::string granted = addSharingContact("gus@example.com", 1, "zgus");
    const std::string refused = addSharingContact("hal@example.com", 0, "zhal");
    addEvent("g1", granted, 1000000);
    addEvent("g2", granted, 9000000);  // outside the range
    addEvent("h1", refused, 1000000);
    addEvent("m1", "LOCAL", 1000100);

    // An empty event id stands for a placeholder. With 999000 to 1100000, g1 and m1 are inside and
    // g2 is not; h1 is inside too, but its contact grants no access, so only a placeholder naming
    // the contact comes back. In the third case 4711 is asked for first yet comes last, as real
    // events precede placeholders. Asking for no contact and not for the own calendar gives an
    // empty list.
    struct Case
    {
        std::vector<std::string> contacts;
        bool mine;
        std::vector<std::string> eventIds;
        std::vector<std::string> contactIds;
    };
    for (const Case& c : {Case{{granted, refused}, false, {"g1", ""}, {granted, refused}},
                          Case{{}, true, {"m1"}, {"LOCAL"}},
                          Case{{"4711", granted}, true, {"g1", "m1", ""}, {granted, "LOCAL", "4711"}},
                          Case{{}, false, {}, {}}}) {
        ASSERT_EQ(server->ask(base + "/CalendarEvents", "POST", {query(999000, 1100000, c.contacts, c.mine)}), 200);
        TCalendarEventList events;
        TSerialXML::fromMessage(events, server->last(), "/TMsg/TRes/Events");
        std::vector<std::string> eventIds, contactIds;
        for (std::size_t i = 0; i < events.size(); ++i) {
            eventIds.push_back(events.at(i).eventID.get());
            contactIds.push_back(events.at(i).contactID.get());
        }
        EXPECT_EQ(contactIds, c.contactIds) << c.contacts.size() << c.mine;
        EXPECT_EQ(eventIds, c.eventIds) << c.contacts.size() << c.mine;
    }

    ASSERT_EQ(server->ask(base + "/CalendarEvents", "POST",
                         {query(999000, 1100000, {refused}, false), "<JSON>True</JSON>"}),
              200);
    EXPECT_EQ(server->last().getReplyKind(), TResponse::ReplyText);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the events list.
    EXPECT_EQ(server->last().getText().rfind("\"Events\":[{\"Event\":{", 0), 0u) << server->last().getText();
    EXPECT_NE(server->last().getText().find("\"ContactID\":\"" + refused + "\""), std::string::npos);
}

TEST_F(ContactVerbsTest, HostileContactIdsInAnEventQueryAreRefused)
{
    // The own calendar is asked for and has an event in the range, so a query that let the bad id
    // through would have something to return. One bad id, the empty one included, refuses the
    // whole request with 400.
    addEvent("x1", "LOCAL", 1000000);
    for (const std::string hostile : {"%", "'", "' OR '1'='1", "1) OR (1=1", "a b", ""}) {
        EXPECT_EQ(server->ask(base + "/CalendarEvents", "POST", {query(0, 2000000, {hostile}, true)}), 400)
            << hostile;
    }
    // A plain id that names no contact only gets its placeholder.
    ASSERT_EQ(server->ask(base + "/CalendarEvents", "POST", {query(0, 2000000, {"_"}, false)}), 200);
    // The underscore is allowed in ids but is also the one-character wildcard of SQL's LIKE, so it
    // must come back as itself and match no other contact.
    std::vector<std::string> contactIds;
    server->last().getValues("/TMsg/TRes/Events/Event/ContactID", contactIds);
    EXPECT_EQ(contactIds, std::vector<std::string>({"_"}));
}

TEST_F(ContactVerbsTest, PeerActionsOfANetworkContactRunOnlyWhenTheAccountCanReachPeers)
{
    const std::string network = addSharingContact("ida@example.com", 1, "zida");
    const std::string local = addSharingContact("jo@example.com", 0, "");
    // The action type needs a class before saved actions of it can be run; here that is the
    // recording one. Both actions are stored up front, and the cases differ only in which contact
    // the path names and whether peers can be reached.
    TPendingAction::registerFactory(TPENDING_P2P_ACCESS_NOTIF, 0,
                                    std::make_shared<TPendingAction::FactoryTemplate<RecordingAction>>());
    for (const char* item : {"zida", "zjo"}) {
        RecordingAction action;
        action.init(TPENDING_P2P_ACCESS_NOTIF, userId, item, "1", "");
        action.save();
    }

    TSvrRuntimeUI::UniqueIdNoun noun("ZorbelStatus");
    TRequest request;
    TResponse response;
    struct Case
    {
        std::string contact;
        bool reachable;
        std::size_t runs;
    };
    // Only the first case runs anything. The local contact has no network id, so nothing leads
    // from it to the action stored for zjo; 999 names no contact and '%' in quotes is not a plain
    // id.
    for (const Case& c : {Case{network, true, 1}, Case{network, false, 0}, Case{local, true, 0},
                          Case{"999", true, 0}, Case{"'%'", true, 0}}) {
        noun.setPath(base + "/ZorbelStatus/" + c.contact + "/StatusEntry/LocalAccess");
        TSvrRuntimeUI::SendP2PMsg observer([&c, this](const std::string& user) { return c.reachable && user == userId; });
        observer.after(&noun, "POST", request, response);
        const std::vector<RecordingAction::Run> ran = RecordingAction::take();
        ASSERT_EQ(ran.size(), c.runs) << c.contact << " " << c.reachable;
        if (c.runs) {
            EXPECT_EQ(ran[0].item, "zida");
        }
    }

    // The program's own check: known to the peer binding but not connected.
    RecordingSeams::instance().setPeerUser(userId);
    noun.setPath(base + "/ZorbelStatus/" + network + "/StatusEntry/LocalAccess");
    TSvrRuntimeUI::SendP2PMsg().after(&noun, "POST", request, response);
    EXPECT_TRUE(RecordingAction::take().empty());
    // The action already ran in the first case above and is still stored, so neither running it
    // nor holding it back removes it.
    EXPECT_EQ(TPendingAction::findByItemId(userId, "zida").size(), 1u);
}

TEST(FollowUpActions, ATypeWithoutAClassIsLoggedAndSkipped)
{
    TLogCapture log("UI.SVR");
    // This holds only while no class is registered for this action type; registering one would
    // make the call find a factory and the expected error disappear.
    EXPECT_FALSE(TUIPendingAction::saveAndExecute(TPENDING_P2P_SPACE_DEL, "User0102", "g-1"));
    EXPECT_TRUE(log.contains("no pending action factory for P2P_SPACE_DEL", "ERROR"));
}

TEST(ItemIds, OnlyPlainIdsPass)
{
    for (const std::string good : {"1", "1734400000123", "9f1c2d3e-aaaa-4bbb-8ccc-0123456789ab", "{A-1}", "x_y.z"})
        EXPECT_TRUE(TUIVerbContext::isItemId(good)) << good;
    // The last entry consists of digits, which pass in a short id, so its length of 129 alone is
    // what refuses it. The others fail on being empty or on a single character: a percent sign,
    // quote, space, semicolon or either slash.
    for (const std::string& bad : {std::string(), std::string("%"), std::string("'"), std::string("a b"),
                                  std::string("a;b"), std::string("a/b"), std::string("a\\b"), std::string(129, '1')})
        EXPECT_FALSE(TUIVerbContext::isItemId(bad)) << bad;
}
