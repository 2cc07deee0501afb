#include "addin/tcliaddin_markers.h"
#include "addinreceiverfixture.h"
#include "base/ttimestamp.h"
#include "tlogcapture.h"
#include "totheruser.h"
#include "twaituntil.h"
#include "xml/tcontact.h"
#include "xml/tmeeting.h"
#include "xml/tserialxml.h"
#include "xml/tspacexml.h"
#include "xml/txmldoc.h"

#include <atomic>
#include <chrono>
#include <future>
#include <functional>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const TTimestamp kStart(static_cast<apr_time_t>(1700000000) * 1000000 + 654321);

using AddinCommands = AddinReceiverTest;

TEST_F(AddinCommands, EachCommandReachesTheAddinWithItsPathAndBody)
{
    TCliAddin& client = TCliAddin::getInstance();
    TMeeting meeting;
    meeting.summary = "Plan";
    meeting.eventID = "guid-1";
    TContact contact;
    contact.email.pri = "bo@example.com";
    struct Row
    {
        std::function<void()> send;
        const char* path;
        const char* type;
        const char* body;
    };
    const Row rows[] = {
        {[&] { client.popupMeeting(meeting); }, "BookMeeting", "/BookMeeting", "<EventID>guid-1</EventID>"},
        {[&] { client.openContactWindow(contact); }, "OpenContactWindow", "/OpenContactWindow", "<Pri>bo@example.com</Pri>"},
        // The start time is sent in whole seconds.
        {[&] { client.hello(kStart); }, "Hello", "Hello", "<Timestamp>1700000000</Timestamp>"},
        {[&] { client.synchronizeContacts(kStart); }, "SynchronizeContacts", "SynchronizeContacts",
         "<Timestamp>1700000000</Timestamp>"},
        {[&] { client.goodbye(); }, "Goodbye", "Goodbye", "Method=\"POST\""},
    };
    for (const Row& row : rows) {
        row.send();
        const std::string line = command(row.path);
        EXPECT_NE(line.find(std::string("Type=\"") + row.type + "\""), std::string::npos) << line;
        EXPECT_NE(line.find(row.body), std::string::npos) << line;
        // Each transaction carries its own correlation.
        EXPECT_NE(line.find("<Client>Zorbel.RT.IF.ADDIN.CLI#"), std::string::npos) << line;
    }
}

TEST_F(AddinCommands, NothingIsSentOrLoggedWhileTheAddinIsAway)
{
    TCliAddin& client = TCliAddin::getInstance();
    tell("drop-lock");
    {
        TLogCapture log("Zorbel.RT.IF.ADDIN.CLI", log4cxx::Level::getDebug());
        client.hello(TTimestamp(static_cast<apr_time_t>(1111) * 1000000));
        client.goodbye();
        EXPECT_EQ(log.all(), "");
    }
    tell("take-lock");
    client.hello(TTimestamp(static_cast<apr_time_t>(2222) * 1000000));
    const std::string line = receiver->waitFor("");
    EXPECT_EQ(line.compare(0, 6, "Hello "), 0) << line;
    EXPECT_NE(line.find("<Timestamp>2222</Timestamp>"), std::string::npos) << line;
}

TEST_F(AddinCommands, TheGoodbyesEndIsItsAnswerItsTimeOutOrAtOnceWithoutAnAddin)
{
    TCliAddin& client = TCliAddin::getInstance();
    const auto now = std::chrono::seconds(0);
    tell("drop-lock");
    EXPECT_EQ(client.goodbye().wait_for(now), std::future_status::ready) << "nothing sent to an absent add-in";
    tell("take-lock");

    tell("hold");
    std::shared_future<void> answered = client.goodbye();
    ASSERT_FALSE(command("Goodbye").empty());
    EXPECT_NE(answered.wait_for(now), std::future_status::ready) << "sent, its answer held back";
    tell("answer");
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // An add-in that takes the goodbye and never answers: its time-out ends
    // it. At half time, not less: the link's wait for its data connection
    // shrinks too, below a loaded machine's turn.
    TTimings::setScale(0.5);
    std::shared_future<void> silent = client.goodbye();
    ASSERT_FALSE(command("Goodbye").empty());
    EXPECT_EQ(silent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    TTimings::setScale(1);
    tell("free");
}

// Leave-taking does not wait for the commands queued before it: it follows
// the one in flight, the others after it.
TEST_F(AddinCommands, TheGoodbyeGoesAheadOfTheCommandsWaiting)
{
    TCliAddin& client = TCliAddin::getInstance();
    tell("hold");
    client.hello(TTimestamp(static_cast<apr_time_t>(1111) * 1000000));
    ASSERT_FALSE(command("Hello").empty()) << "in flight, its answer held back";
    client.hello(TTimestamp(static_cast<apr_time_t>(2222) * 1000000));
    client.hello(TTimestamp(static_cast<apr_time_t>(3333) * 1000000));
    std::shared_future<void> over = client.goodbye();
    tell("free");
    EXPECT_EQ(over.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::string next = receiver->waitFor("");
    EXPECT_EQ(next.compare(0, 8, "Goodbye "), 0) << next;
    EXPECT_NE(command("Hello").find("<Timestamp>2222</Timestamp>"), std::string::npos) << "the rest follows";
    EXPECT_NE(command("Hello").find("<Timestamp>3333</Timestamp>"), std::string::npos);
}

TEST_F(AddinCommands, AContactIsAddedOnlyWhileTheMailClientLacksIt)
{
    TCliAddin& client = TCliAddin::getInstance();
    TContactTable contacts(kUser);
    TContact known;
    known.email.pri = "known@example.com";
    known.srcID.set("mail-1");
    known.contactID.set(contacts.addContact(known));
    TContact fresh;
    fresh.email.pri = "fresh@example.com";
    fresh.contactID.set(contacts.addContact(fresh));
    TContact late;
    late.email.pri = "late@example.com";
    late.contactID.set(contacts.addContact(late));
    // Handed over rather than copied: sent the same way.
    auto handed = std::make_unique<TContact>();
    handed->email.pri = "handed@example.com";
    handed->contactID.set(contacts.addContact(*handed));
    const std::string handedId = handed->contactID.get();

    // The last gets its mail-client id while it waits behind a held command.
    tell("hold");
    client.hello(kStart);
    ASSERT_FALSE(command("Hello").empty());
    client.addContact(kUser, known);
    client.addContact(kUser, fresh);
    client.addContact(kUser, late);
    client.addContact(kUser, std::move(handed));
    contacts.setSrcId(late.contactID.get(), "mail-3");
    tell("free");
    // A command after them: once it arrives, they have gone.
    client.hello(kStart);

    ASSERT_FALSE(command("Hello").empty());
    EXPECT_EQ(receiver->count("Contacts/AddIn "), 2);
    const std::string added = command("Contacts/AddIn");
    EXPECT_NE(added.find("fresh@example.com"), std::string::npos) << added;
    EXPECT_NE(added.find(fresh.contactID.get()), std::string::npos) << added;
    const std::string addedAfter = command("Contacts/AddIn");
    EXPECT_NE(addedAfter.find("handed@example.com"), std::string::npos) << addedAfter;
    EXPECT_NE(addedAfter.find(handedId), std::string::npos) << addedAfter;
}

// The lock watcher, counting how often it is asked.
class CountingWatcher : public LockWatcher
{
public:
    bool isAddinRunning() override
    {
        // Counted once the look is over: while it looks it holds the lock
        // file shared, and the add-in could not take its lock back.
        const bool running = LockWatcher::isAddinRunning();
        ++asked;
        return running;
    }
    std::atomic<int> asked{0};
};

TEST_F(AddinCommands, ContactsHandedOverTogetherAreEachDecidedAsOneAloneWouldBe)
{
    TCliAddin& client = TCliAddin::getInstance();
    auto counting = std::make_shared<CountingWatcher>();
    client.setMailClientWatcher(counting);
    TContactTable contacts(kUser);
    auto stored = [&](const std::string& email, const std::string& srcId) {
        auto contact = std::make_unique<TContact>();
        contact->email.pri = email;
        if (!srcId.empty())
            contact->srcID.set(srcId);
        contact->contactID.set(contacts.addContact(*contact));
        return contact;
    };

    // Away: the batch is dropped on one look, and the add-in that comes
    // after it gets the next command only.
    tell("drop-lock");
    std::vector<std::unique_ptr<TContact>> away;
    for (const char* email : {"a1@example.com", "a2@example.com", "a3@example.com"})
        away.push_back(stored(email, ""));
    client.addContacts(kUser, std::move(away));
    ASSERT_TRUE(waitUntil([&] { return counting->asked >= 1; }));
    tell("take-lock");
    client.hello(kStart);
    ASSERT_FALSE(command("Hello").empty());
    EXPECT_EQ(receiver->count("Contacts/AddIn "), 0);
    // The batch's one look and the hello's.
    EXPECT_EQ(counting->asked, 2);

    // Present: asked for each, sent in order, and a contact the mail client
    // has is left out.
    counting->asked = 0;
    std::vector<std::unique_ptr<TContact>> present;
    present.push_back(stored("p1@example.com", ""));
    present.push_back(stored("p2@example.com", "mail-9"));
    present.push_back(stored("p3@example.com", ""));
    const std::string firstId = present[0]->contactID.get();
    const std::string lastId = present[2]->contactID.get();
    client.addContacts(kUser, std::move(present));
    client.hello(kStart);
    ASSERT_FALSE(command("Hello").empty());
    EXPECT_EQ(receiver->count("Contacts/AddIn "), 2);
    const std::string first = command("Contacts/AddIn");
    EXPECT_NE(first.find(firstId), std::string::npos) << first;
    const std::string last = command("Contacts/AddIn");
    EXPECT_NE(last.find(lastId), std::string::npos) << last;
    EXPECT_EQ(counting->asked, 4);
    client.setMailClientWatcher(s_watcher);
}

using AddinMarkers = AddinReceiverTest;

TEST_F(AddinMarkers, SetFreeBusyWaitsForTheAddinAndIsClearedByItsAnswer)
{
    TCliAddin& client = TCliAddin::getInstance();
    tell("drop-lock");
    client.queueRemoteStatusChange(kUser, "mail-7", "http://127.0.0.1:9150/fb/u3/c7");
    ASSERT_EQ(stored(), 1u);

    // What a finished synchronisation of the add-in runs.
    tell("take-lock");
    TPendingAction::executeAll(TPendingAction::findByGroup(kUser, 1));
    const std::string line = command("SetFreeBusy");
    EXPECT_NE(line.find("<ContactID>mail-7</ContactID>"), std::string::npos) << line;
    EXPECT_NE(line.find("<FreeBusyURL>http://127.0.0.1:9150/fb/u3/c7</FreeBusyURL>"), std::string::npos) << line;
    EXPECT_TRUE(waitUntil([&] { return stored() == 0; }));
    EXPECT_EQ(receiver->count("Hello "), 0);
}

// An older program named the free/busy server "localhost", which may lead
// the mail client to ::1 first: such a stored address goes out as 127.0.0.1.
TEST_F(AddinMarkers, AStoredAddressOfTheFreeBusyServerByNameGoesOutByItsAddress)
{
    TCliAddin& client = TCliAddin::getInstance();
    tell("drop-lock");
    client.queueRemoteStatusChange(kUser, "mail-6", "http://localhost:9150/Zorbel/FreeBusy/c6/FB.txt");
    tell("take-lock");
    TPendingAction::executeAll(TPendingAction::findByGroup(kUser, 1));
    const std::string line = command("SetFreeBusy");
    EXPECT_NE(line.find("<FreeBusyURL>http://127.0.0.1:9150/Zorbel/FreeBusy/c6/FB.txt</FreeBusyURL>"),
              std::string::npos) << line;
    EXPECT_TRUE(waitUntil([&] { return stored() == 0; }));
}

TEST_F(AddinMarkers, AnAnswerAfterTheTimeOutClearsNothing)
{
    TLogCapture log("Zorbel.RT.IF.ADDIN.CLI", log4cxx::Level::getDebug());
    tell("hold");
    TTimings::setScale(0.1);
    TCliAddin::getInstance().queueRemoteStatusChange(kUser, "mail-8", "");
    ASSERT_FALSE(command("SetFreeBusy").empty());
    ASSERT_TRUE(waitUntil([&] { return log.contains("no answer in time"); })) << log.all();
    tell("answer");
    ASSERT_TRUE(waitUntil([&] { return log.contains("late response dropped"); })) << log.all();
    EXPECT_EQ(stored(), 1u);
}

// Another user's answer on the port of the add-in's answers, written and
// closed at once, is not taken for the answer of the command in flight:
// only the add-in's own answer clears the marker.
TEST_F(AddinMarkers, AnotherUsersForgedAnswerClearsNothing)
{
    TOtherUser other;
    if (!other.made())
        GTEST_SKIP() << "no second user for this test: " << other.reason();
    // The command waits for its answer long after the forgeries.
    TTimings::setScale(10);
    TLogCapture log("Zorbel.RT.TRN.TCP.addin");
    TLogCapture client("Zorbel.RT.IF.ADDIN.CLI", log4cxx::Level::getDebug());
    tell("hold");
    TCliAddin::getInstance().queueRemoteStatusChange(kUser, "mail-10", "");
    ASSERT_FALSE(command("SetFreeBusy").empty());
    const uint16_t port = TCliAddin::getInstance().answerPort();
    std::string forged = "<TMsg><TRes Status=\"SUCCESS\"/></TMsg>";
    forged.push_back('\0');
    const pid_t child = other.start([&] {
        for (int i = 0; i < 20; ++i) {
            const int fd = TOtherUser::connectFrom("127.0.0.1", 0, port);
            if (fd < 0)
                return 1;
            (void)!::send(fd, forged.data(), forged.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
        return 0;
    });
    EXPECT_EQ(0, TOtherUser::wait(child));
    ASSERT_TRUE(waitUntil([&] { return log.contains("refused", "WARN"); })) << log.all();
    EXPECT_FALSE(client.contains("no answer in time")) << client.all();
    EXPECT_EQ(stored(), 1u);
    tell("answer");
    EXPECT_TRUE(waitUntil([&] { return stored() == 0; }));
}

TEST_F(AddinMarkers, OnlyTheAnswerToTheNewerMarkerOfAnItemClearsIt)
{
    TCliAddin& client = TCliAddin::getInstance();
    tell("hold");
    client.queueRemoteStatusChange(kUser, "mail-9", "http://first");
    ASSERT_FALSE(command("SetFreeBusy").empty());
    client.queueRemoteStatusChange(kUser, "mail-9", "http://second");
    ASSERT_EQ(stored(), 1u);

    tell("answer");
    const std::string second = command("SetFreeBusy");
    EXPECT_NE(second.find("http://second"), std::string::npos) << second;
    TPendingAction::List left = TPendingAction::findByGroup(kUser, 1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->getData(), "http://second");

    tell("answer");
    EXPECT_TRUE(waitUntil([&] { return stored() == 0; }));
}

TEST_F(AddinMarkers, ACalendarEventOfASpaceThatIsGoneIsClearedUnsent)
{
    TCliAddin& client = TCliAddin::getInstance();
    TMeeting meeting;
    meeting.eventID = "no-such-space";
    client.queueAddCalendarEvent(kUser, meeting);
    EXPECT_EQ(stored(), 0u);

    client.goodbye();
    const std::string line = receiver->waitFor("");
    EXPECT_EQ(line.compare(0, 8, "Goodbye "), 0) << line;
}

}

namespace {

// A space whose host settled it on Bo's first slot.
void storeSettledSpace(const std::string& guid)
{
    TSpaceXML space("", nullptr, TTimestamp::SECONDS);
    space.guid = guid;
    space.spaceID = "s-" + guid;
    space.summary = "Plan";
    space.location = "Room A";
    space.meetingLength = "30";
    space.participants.resize(2);
    TSpaceXML::SpaceParticipant& host = space.participants.at(0);
    host.type = PARTICIPANT_HOST;
    host.fullName = "Ann";
    host.email = "ann@example.com";
    TSpaceXML::SpaceParticipant& bo = space.participants.at(1);
    bo.type = PARTICIPANT_BUDDY;
    bo.fullName = "Bo";
    bo.email = "bo@example.com";
    bo.resp.status = RESPONSE_MEETING_CREATED;
    bo.resp.responseTimes.resize(1);
    bo.resp.responseTimes.at(0).start.set(TTimestamp(static_cast<apr_time_t>(1700000000) * 1000000));
    bo.resp.responseTimes.at(0).end.set(TTimestamp(static_cast<apr_time_t>(1700001800) * 1000000));
    TXMLDoc doc("Space");
    TSerialXML::toMessage(space, doc, "/");
    ASSERT_TRUE(TSpaceTable::DbEntry(AddinReceiverTest::kUser, TSpaceTable::KEY_GUID, guid).save(doc));
}

TEST_F(AddinMarkers, ASettledSpaceIsBookedAndClearedByTheAnswer)
{
    storeSettledSpace("guid-9");
    TMeeting meeting;
    meeting.eventID = "guid-9";
    TCliAddin::getInstance().queueAddCalendarEvent(kUser, meeting);
    const std::string line = command("CalendarEvent");
    EXPECT_NE(line.find("<EventID>guid-9</EventID>"), std::string::npos) << line;
    EXPECT_NE(line.find("bo@example.com"), std::string::npos) << line;
    EXPECT_EQ(line.find("ann@example.com"), std::string::npos) << line;
    EXPECT_TRUE(waitUntil([&] { return stored() == 0; }));
}

}
