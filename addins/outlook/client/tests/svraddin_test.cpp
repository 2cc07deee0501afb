/*
 * Drives the add-in's command server end to end. The fixture sends commands through the command
 * pipe as the runtime would and reads the answers on a TCP port of its own. The server turns them
 * into calls on a recording add-in, which run on a thread that stands in for the mail client's. A
 * scripted runtime takes what the client itself sends, so a test can count the reports and choose
 * their answers. Sending a command blocks until its answer is read, so a test that keeps the mail
 * client's thread busy sends from a separate thread.
 */
#include "client/tsvraddin.h"

#include "client/tcliruntimeaddin.h"
#include "link/base/tstatus.h"
#include "link/command/trequest.h"
#include "link/transport/taddinchannels.h"
#include "platform/hostuiloop.h"
#include "platform/tdataprotection.h"
#include "platform/tnamedlock.h"
#include "platform/tregistrystore.h"

#include "scriptedclientruntime.h"
#include "ttempfolder.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace wexmar {
namespace {

// The add-in object as the server sees it: records each call with whether it
// ran on the mail client's thread, and answers what the test sets.
class RecordingAddin : public TAddinOperations
{
public:
    int32_t BookMeeting(TMeeting& m) override { return record("BookMeeting " + m.summary.get()); }
    int32_t InitializeDB() override { return record("InitializeDB", initializeResult.load()); }
    // The same -1 is answered differently by command: the table test expects "CONFLICT" for a
    // contact and "FAIL" for a calendar event.
    int32_t AddContact(TContact& c) override { return record("AddContact " + c.email.pri.get(), -1); }
    int32_t AddCalendarEvent(TMeeting& m) override { return record("AddCalendarEvent " + m.summary.get(), -1); }
    int32_t AuditDB() override { return record("AuditDB"); }
    int32_t SyncSinceDate(double since) override
    {
        // Kept apart from the call's text, so that expected call lists need no date in them.
        syncedSince = since;
        return record("SyncSinceDate", syncResult.load());
    }
    // Leaves no record, so a call list does not show that the server asked for it.
    double GetLastAuditTime() override { return lastAudit.load(); }
    int32_t SetFreeBusy(TBuddySummaryXML& s) override { return record("SetFreeBusy " + s.freeBusyURL.get()); }
    int32_t OpenContactWindow(TContact& c) override { return record("OpenContactWindow " + c.email.pri.get()); }

    std::vector<std::string> calls()
    {
        // Gives a copy made under the lock, since calls are added on another thread while a test
        // reads them.
        std::lock_guard<std::mutex> guard(mutex);
        return _calls;
    }
    // Set by the mail client's thread before it enters its loop, so before a posted call can be
    // compared with it.
    std::thread::id uiThread;
    std::atomic<int32_t> initializeResult{0};
    std::atomic<int32_t> syncResult{0};
    std::atomic<double> lastAudit{0};
    // Stays -1 until a synchronisation comes, which keeps "none yet" apart from one since 0.
    std::atomic<double> syncedSince{-1};

private:
    int32_t record(const std::string& call, int32_t result = 0)
    {
        std::lock_guard<std::mutex> guard(mutex);
        // A call from a wrong thread gets a suffix, so a test that compares plain call texts
        // checks the thread as well.
        _calls.push_back(std::this_thread::get_id() == uiThread ? call : call + " (off the mail client's thread)");
        return result;
    }
    std::mutex mutex;
    std::vector<std::string> _calls;
};

// The runtime's commands through the pipe and a data connection, as the
// runtime sends them; its answers taken on the server's answer port.
class CommandServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        // Stored before the client is made, because the client logs in with this account when it
        // starts.
        ASSERT_TRUE(test::storeAccount(root));
        link = std::make_unique<test::ClientOfScriptedRuntime>();
        ASSERT_TRUE(link->ready());
        client = link->client.get();
        runtime = &link->runtime;
        ASSERT_TRUE(answers.listening());
        // The loop has to run before the first command arrives: the server waits for results that
        // this thread produces.
        ui = std::thread([this] {
            addin.uiThread = std::this_thread::get_id();
            loop.run();
        });
        ASSERT_EQ(S_OK_RESULT, queue.Start());
        // The user number is worked out backwards from the port the test listens on, so that the
        // server's answers arrive there. With a base of 5000 and a listening port of 5123 it would
        // be 123. The client has a number of its own, taken from the scripted runtime's port.
        server = std::make_unique<TSvrAddin>(addin, queue, answers.port() - channels::kCommandAnswerPort, *client);
        ASSERT_TRUE(server->start());
    }
    void TearDown() override
    {
        // The server goes first, as it refers to the add-in, the queue and the client. The queue
        // stops before its loop, and the loop's thread is joined before the fixture's members go.
        // The link is dropped while the account's folder still exists.
        server.reset();
        queue.Stop();
        loop.quit();
        ui.join();
        link.reset();
        ::unsetenv(TDataProtection::kRootVariable);
        removeFolder(root);
    }

    // Sends the command and gives its answer's status word, when the answer
    // carries the command's "Client".
    std::string command(const std::string& url, const TSerialXML::Leaf* body = nullptr)
    {
        TRequest request(url, "POST", body);
        // Numbered afresh for each command, "TCliAddin#1", then "TCliAddin#2", so a late answer to
        // an earlier command is not taken for this one's.
        const std::string client = "TCliAddin#" + std::to_string(++sent);
        request.setClientInfo(client);
        if (!test::pipeSend(channels::kCommandPipe, request.toString()))
            return "not sent";
        const std::string text = answers.next();
        TXMLDoc answer("answer");
        // The length counts the terminating null that c_str() guarantees.
        answer.fromBuffer(text.c_str(), static_cast<int>(text.size()) + 1);
        const std::string word = answer.getAttribute("/TMsg/TRes", "Status");
        // A wrong client gives a text that equals no status word, so the caller's comparison fails
        // and prints the answer received.
        return answer.getValue("/TMsg/Client") == client ? word : "answered for another client: " + text;
    }
    // Two calls with the same seconds make a repeated command, which the server tells from a new
    // one by this stamp.
    std::string stamped(const std::string& url, int32_t seconds)
    {
        TSerialXML::DateAndTime timestamp("Timestamp");
        timestamp.set(seconds);
        return command(url, &timestamp);
    }
    size_t runtimeHeard(const std::string& type)
    {
        size_t count = 0;
        // Adds 0 or 1 per request, even if both forms match. "InitComplete" is found in a type
        // that ends in "/InitComplete" and a quote, as the session requests have it.
        for (const std::string& r : runtime->requests())
            count += r.find("Type=\"" + type) != std::string::npos || r.find("/" + type + "\"") != std::string::npos;
        return count;
    }

    std::string root;
    test::PrivateRuntimeDir dir;
    std::unique_ptr<test::ClientOfScriptedRuntime> link;
    // This pointer and the next one point into link and are not valid after it is reset.
    test::ScriptedRuntime* runtime = nullptr;
    TCliRuntimeAddin* client = nullptr;
    test::TcpEnd answers;
    HostUiLoop loop;
    std::thread ui;
    WindowExecutionContext queue{loop};
    RecordingAddin addin;
    std::unique_ptr<TSvrAddin> server;
    int sent = 0;
};

TEST_F(CommandServer, EachCommandRunsOnTheMailClientsThreadAndIsAnsweredWithItsClient)
{
    // The cases below hold pointers to these records, so the records must outlive the table.
    TMeeting meeting;
    meeting.summary.set("Lunch");
    TContact contact;
    contact.email.pri.set("bo@example.com");
    TBuddySummaryXML summary;
    summary.freeBusyURL.set("http://fb/bo");
    TSerialXML::DateAndTime timestamp("Timestamp");
    timestamp.set(1000);
    struct Case
    {
        std::string url;
        const TSerialXML::Leaf* body;
        std::string word, call;
    };
    // An empty call means that the command is answered without reaching the add-in. The names come
    // with and without a leading slash, and the commands after "Goodbye" show that the server goes
    // on serving once the runtime has said it leaves.
    const std::vector<Case> cases = {
        {"/BookMeeting", &meeting, "SUCCESS", "BookMeeting Lunch"},
        {"SynchronizeContacts", &timestamp, "SUCCESS", "InitializeDB"},
        {"Contacts/AddIn", &contact, "CONFLICT", "AddContact bo@example.com"},
        {"CalendarEvent", &meeting, "FAIL", "AddCalendarEvent Lunch"},
        {"Hello", &timestamp, "SUCCESS", "AuditDB"},
        {"Goodbye", nullptr, "SUCCESS", ""},
        {"SetFreeBusy", &summary, "SUCCESS", "SetFreeBusy http://fb/bo"},
        {"Handshake", nullptr, "SUCCESS", ""},
        {"/OpenContactWindow", &contact, "SUCCESS", "OpenContactWindow bo@example.com"},
        {"Unknown", nullptr, "NOT_FOUND", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Calls pile up over the whole table, so only those past this count belong to the current
        // case.
        const size_t before = addin.calls().size();
        EXPECT_EQ(command(c.url, c.body), c.word);
        const auto calls = addin.calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()),
                  c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    }
    // The first comes from "SynchronizeContacts" and the second from "Hello"; the other commands
    // add to neither count.
    EXPECT_EQ(runtimeHeard("InitComplete"), 1u);
    EXPECT_EQ(runtimeHeard("SyncComplete"), 1u);
}

TEST_F(CommandServer, HelloWithOneTimestampActsOnceWhileTheRuntimeIsUp)
{
    // Stamp 77 audits once and its repeat is just answered. After "Goodbye" the runtime counts as
    // down, so 77 acts again and marks it up; 78 is a new stamp and acts too. That makes three
    // audits, with one "SyncComplete" for each.
    EXPECT_EQ(stamped("Hello", 77), "SUCCESS");
    EXPECT_EQ(stamped("Hello", 77), "SUCCESS");
    EXPECT_EQ(addin.calls(), std::vector<std::string>{"AuditDB"});
    EXPECT_EQ(command("Goodbye"), "SUCCESS");
    EXPECT_FALSE(client->isRuntimeUp());
    EXPECT_EQ(stamped("Hello", 77), "SUCCESS");
    EXPECT_TRUE(client->isRuntimeUp());
    EXPECT_EQ(stamped("Hello", 78), "SUCCESS");
    EXPECT_EQ(addin.calls(), (std::vector<std::string>{"AuditDB", "AuditDB", "AuditDB"}));
    EXPECT_EQ(runtimeHeard("SyncComplete"), 3u);
}

TEST_F(CommandServer, AnOutOfSyncHelloSendsWhatChangedSinceTheEarliestChange)
{
    // With no script set, "SyncComplete" is answered "SUCCESS", so the round counts as accepted
    // and both the mark and the stored time are cleared.
    client->setOutOfSync(true);
    client->setItemLastModTime(46000.5);
    EXPECT_EQ(stamped("Hello", 5), "SUCCESS");
    EXPECT_EQ(addin.calls(), (std::vector<std::string>{"AuditDB", "SyncSinceDate"}));
    EXPECT_FALSE(client->isOutOfSync());
    EXPECT_EQ(client->itemLastModTime(), 0);
}

TEST_F(CommandServer, AnOutOfSyncMarkStaysUntilARoundIsAcceptedAndATimelessOneStartsAtTheLastAudit)
{
    struct Case
    {
        double stored;  // the earliest undelivered change; 0 none
        int32_t synced;
        std::string syncComplete;
        double since;
        bool cleared;
    };
    // The first row fails in the add-in (-1) and the second at the runtime ("FAIL"), so the mark
    // and 46000.5 stay. The third has no stored time and starts at the last audit, 45990.25. In
    // the last both sides accept, and the mark and the time are cleared.
    const Case cases[] = {
        {46000.5, -1, "SUCCESS", 46000.5, false},
        {46000.5, 0, "FAIL", 46000.5, false},
        {0, 0, "SUCCESS", 45990.25, true},
        {46000.5, 0, "SUCCESS", 46000.5, true},
    };
    int32_t stamp = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(stamp);
        // The rows share one client, so the time left by the previous row is cleared before this
        // row's is stored.
        client->setItemLastModTime(0);
        client->setOutOfSync(true);
        client->setItemLastModTime(c.stored);
        addin.lastAudit = 45990.25;
        addin.syncResult = c.synced;
        const std::string word = c.syncComplete;
        // The script holds its own copy of the word, because it runs on the runtime's thread and
        // stays set after this pass of the loop ends.
        link->answer([word](const std::string& r) {
            return r.find("SyncComplete") != std::string::npos ? word : std::string("SUCCESS");
        });
        // A fresh stamp for each row, 21 to 24; a repeated one would be answered without acting.
        EXPECT_EQ(stamped("Hello", ++stamp), "SUCCESS");
        EXPECT_EQ(addin.syncedSince.load(), c.since);
        EXPECT_EQ(client->isOutOfSync(), !c.cleared);
        EXPECT_EQ(client->itemLastModTime() == 0, c.cleared || c.stored == 0);
    }
}

TEST_F(CommandServer, ASynchronisationWhoseLoadFailedRunsAgain)
{
    // A load that gives 1 is still answered "SUCCESS", but no "InitComplete" goes out and stamp 9
    // is not taken as done. The same stamp therefore loads again once the result is 0, and the
    // third command finds it done.
    addin.initializeResult = 1;
    EXPECT_EQ(stamped("SynchronizeContacts", 9), "SUCCESS");
    EXPECT_EQ(runtimeHeard("InitComplete"), 0u);
    addin.initializeResult = 0;
    EXPECT_EQ(stamped("SynchronizeContacts", 9), "SUCCESS");
    EXPECT_EQ(stamped("SynchronizeContacts", 9), "SUCCESS");
    EXPECT_EQ(addin.calls(), (std::vector<std::string>{"InitializeDB", "InitializeDB"}));
    EXPECT_EQ(runtimeHeard("InitComplete"), 1u);
    // Answered at once while the runtime is marked down, too.
    client->markDown();
    // Here a known stamp stays done while the runtime is down, whereas a "Hello" with a known
    // stamp acts again.
    EXPECT_EQ(stamped("SynchronizeContacts", 9), "SUCCESS");
    EXPECT_EQ(addin.calls().size(), 2u);
}

TEST_F(CommandServer, TheAddinsLockExistsExactlyWhileTheServerRuns)
{
    EXPECT_TRUE(TNamedLock::isHeld(channels::kAddinLock));
    EXPECT_TRUE(server->holdsPresenceLock());
    server->stop();
    EXPECT_FALSE(TNamedLock::isHeld(channels::kAddinLock));
    // The same object is started a second time; the handshake shows that commands are received
    // again, not just that the lock is back.
    ASSERT_TRUE(server->start());
    EXPECT_TRUE(TNamedLock::isHeld(channels::kAddinLock));
    EXPECT_EQ(command("Handshake"), "SUCCESS");
}

TEST_F(CommandServer, AStopWhileACommandWaitsForTheMailClientsThreadEndsInBoundedTime)
{
    // The mail client's thread is busy until the test lets it go.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared with the message, so it lives as long as either side needs it. The five
    // minutes bound the wait should the test end without releasing it.
    loop.postMessage(loop.createWindow(),
                     [release] { waitUntil([release] { return release->load(); }, std::chrono::minutes(5)); });
    std::string answer;
    // Sent from a separate thread, as command() blocks until the answer has come.
    std::thread sender([&] { answer = stamped("Hello", 1); });
    EXPECT_TRUE(waitUntil([&] { return queue.Pending() == 1; })) << "the Hello waits for the mail client's thread";
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        server->stop();
        stopped = true;
    });
    // Checked before the release, so the stop has ended while the mail client's thread was still
    // busy.
    EXPECT_TRUE(waitUntil([&] { return stopped.load(); }));
    EXPECT_FALSE(TNamedLock::isHeld(channels::kAddinLock));
    *release = true;
    stopper.join();
    sender.join();
    // A command cut short by the stop is still answered "SUCCESS"; the missing "SyncComplete"
    // shows that its work was not carried on.
    EXPECT_EQ(answer, "SUCCESS");
    EXPECT_EQ(runtimeHeard("SyncComplete"), 0u);
}

TEST_F(CommandServer, ACallWhoseCommandWasAnsweredAsStoppedNeverRuns)
{
    TMeeting meeting;
    meeting.summary.set("Lunch");
    TSerialXML::DateAndTime timestamp("Timestamp");
    timestamp.set(7);
    struct Case
    {
        std::string url;
        const TSerialXML::Leaf* body;
    };
    // The call of one holds its body record, the other's its command object.
    const Case cases[] = {{"/BookMeeting", &meeting}, {"Hello", &timestamp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // SetUp made the server for the first case; that case drops it at its end, so the next one
        // needs a new one.
        if (!server) {
            server = std::make_unique<TSvrAddin>(addin, queue, answers.port() - channels::kCommandAnswerPort, *client);
            ASSERT_TRUE(server->start());
        }
        auto release = std::make_shared<std::atomic<bool>>(false);
        loop.postMessage(loop.createWindow(),
                         [release] { waitUntil([release] { return release->load(); }, std::chrono::minutes(5)); });
        std::string answer;
        std::thread sender([&] { answer = command(c.url, c.body); });
        ASSERT_TRUE(waitUntil([&] { return queue.Pending() == 1; }));
        server->stop();
        sender.join();
        EXPECT_EQ(answer, "SUCCESS");
        // The command, its data and the server are gone when the thread comes free.
        server.reset();
        *release = true;
        std::atomic<bool> drained{false};
        // Posted behind the abandoned call, so once this has run, that call's turn has passed and
        // an empty list proves that it did not run.
        ASSERT_TRUE(queue.Post([&] { drained = true; }));
        ASSERT_TRUE(waitUntil([&] { return drained.load(); }));
        EXPECT_EQ(addin.calls(), std::vector<std::string>{});
    }
}

}
}
