/*
 * Drives the add-in through connection, log-on, a later session and shutdown, with a scripted
 * runtime at the other end. Each test looks at the add-in's own state (link, folder sinks, command
 * server) and at the requests the runtime heard. Since requests arrive on other threads, expected
 * ones are waited for before they are counted. The table tests call TearDown and SetUp for each
 * row, so that every row begins with new folders and a new add-in.
 */
#include "addinfixture.h"

#include "client/tsvraddin.h"
#include "link/command/trequest.h"
#include "platform/tregistrystore.h"

#include "tlogcapture.h"
#include "twaituntil.h"

#include <functional>
#include <future>
#include <sys/stat.h>

namespace wexmar {
namespace test {
namespace {

using Store = TRegistryStore;

class AddinLifecycle : public AddinOnMailbox
{
protected:
    // The handshakes the runtime heard, once every earlier request has come:
    // a request that waits for its answer follows them on the same link.
    size_t handshakesHeard()
    {
        // With the runtime down nothing could answer, so the count is taken as it is.
        if (runtime->client->isRuntimeUp())
            runtime->client->showUI();
        return runtime->heard("Handshake");
    }
};

TEST_F(AddinLifecycle, TheLogOnIsHandledOnceForTheRightProfileOnly)
{
    // One row is one session: how the add-in connects, what is stored beforehand, and the state
    // expected after the log-on event.
    struct Case
    {
        const char* name;
        int connectMode;
        bool offline;           // the log-on completes only with the event
        const char* stored;     // "ProfileEntryId" before; "" for none
        const char* user11;     // the current user's texts
        const char* user19;
        bool runtimeUp;
        bool audited;           // "LastAudit" stored
        // Expected:
        bool handled;
        size_t handshakes;
        size_t sinks;
        const char* storedAfter;
    };
    // The stored profile is the second user text followed by the first, "u19" and "u11" giving
    // "u19u11". A different stored value keeps the add-in idle and is left as it was, and
    // unreadable user texts store nothing. Folder sinks appear only in rows with a stored audit
    // whose log-on is handled.
    const Case cases[] = {
        {"connected late", Extensibility::AfterStartup, false, "", "u11", "u19", true, false,
         true, 1, 0, "u19u11"},
        {"the event from both sinks", Extensibility::Startup, true, "u19u11", "u11", "u19", true, true,
         true, 1, 3, "u19u11"},
        {"log-on found complete at start-up", Extensibility::Startup, false, "", "u11", "u19", true, true,
         true, 1, 3, "u19u11"},
        {"another profile stays idle", Extensibility::Startup, false, "u19other", "u11", "u19", true, true,
         false, 0, 0, "u19other"},
        {"no runtime at log-on", Extensibility::Startup, false, "", "u11", "u19", false, false,
         true, 0, 0, "u19u11"},
        {"a current user that cannot be read", Extensibility::AfterStartup, false, "", "", "", true, true,
         false, 0, 0, "absent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp once and calls TearDown after the last row, so
        // tearing down first keeps the calls paired.
        TearDown();
        SetUp();
        MailboxDriver driver(mailbox);
        driver.setCurrentUser(c.user11, c.user19);
        driver.setOffline(c.offline);
        if (*c.stored) {
            ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel", "ProfileEntryId",
                                          Store::text(c.stored)));
        }
        makeAddin(c.runtimeUp);
        // Must come before the connection, because the log-on may be handled inside OnConnection
        // and the audit time decides about the sinks there.
        if (c.audited)
            addin->SetLastAuditTime(39000.5);

        ASSERT_EQ(S_OK_RESULT, addin->OnConnection(application.get(), c.connectMode));
        // A connection after start-up has already done this step, and a second call would be
        // refused.
        if (c.connectMode == Extensibility::Startup) {
            ASSERT_EQ(S_OK_RESULT, addin->OnStartupComplete());
        }
        // Fired in every row, also where the log-on was handled earlier; there it must not lead to
        // a second handshake.
        application->FireLogonComplete();

        EXPECT_TRUE(addin->startupDone());
        EXPECT_EQ(c.handled, addin->logonHandled());
        EXPECT_EQ(c.handled, addin->linkStarted());
        // The server is null in a row that stays idle, so the pointer is tested before the lock is
        // asked for.
        EXPECT_EQ(c.handled, addin->commandServer() && addin->commandServer()->holdsPresenceLock());
        if (c.handshakes > 0) {
            EXPECT_TRUE(waitUntil([&] { return runtime->heard("Handshake") >= c.handshakes; }));
        }
        // The wait above ends as soon as enough handshakes came; this count also catches one too
        // many, and any at all where none is expected.
        EXPECT_EQ(c.handshakes, handshakesHeard());
        EXPECT_EQ(c.sinks, addin->folderSinkCount());
        EXPECT_EQ(c.storedAfter, storedProfile());
    }
}

TEST_F(AddinLifecycle, ALaterSessionFollowsTheFoldersOnceItsAuditHasRun)
{
    // The runtime loaded this mailbox in an earlier session and only says
    // Hello; the last audit stored is not one this session can read.
    for (const char* stored : {"not a date", ""}) {
        SCOPED_TRACE(stored);
        TearDown();
        SetUp();
        ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel\\Outlook", "LastAudit", Store::text(stored)));
        makeAddin(true);
        ASSERT_EQ(S_OK_RESULT, addin->OnConnection(application.get(), Extensibility::AfterStartup));
        ASSERT_TRUE(addin->logonHandled());
        // The log-on was handled, but without a readable audit time the folders are not followed
        // yet.
        EXPECT_EQ(0u, addin->folderSinkCount());
        // Returns once the runtime has heard SyncComplete; the sinks must exist by then.
        hello(5);
        EXPECT_EQ(3u, addin->folderSinkCount());

        MailboxDriver::Contact contact;
        contact.firstName = "Bo";
        contact.lastName = "Later";
        contact.emails[0].address = "later@example.com";
        // The contact is first written to the mailbox, then its event is fired by hand, as the new
        // sinks would receive it.
        application->FireItemEvent(MailboxDriver(mailbox).addContact(contact), ItemEventHub::Added);
        ASSERT_TRUE(waitUntil([&] { return runtime->heard("Contacts/AddIn") == 1; }));
        bool sent = false;
        // The request type alone does not tell which contact went out, so the address is looked
        // for in the sent texts.
        for (const std::string& request : runtime->sent())
            sent = sent || request.find("later@example.com") != std::string::npos;
        EXPECT_TRUE(sent);
    }
}

// As the program does, the add-in opens no settings store and no pipe in a
// folder that another user could swap: it says which, once, and stays off.
TEST_F(AddinLifecycle, AFolderThatAnotherUserCouldSwapKeepsTheLinkOff)
{
    // The paths are functions because SetUp picks a new root for every row; a string made here
    // would name the folder of an earlier round.
    const struct
    {
        const char* name;
        // The folder made writable by everyone: it holds the one named.
        std::function<std::string()> shared;
    } rows[] = {
        {"settings folder", [&] { return root + "/cfg"; }},
        {"runtime folder", [&] { return dir.root(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        makeAddin(true);
        const std::string shared = row.shared();
        // Opened up only after makeAddin, which itself stores a setting, so the connection is the
        // first step to meet the shared folder.
        ASSERT_EQ(0, ::chmod(shared.c_str(), 0777));
        TLogCapture log("addin");

        ASSERT_EQ(S_OK_RESULT, addin->OnConnection(application.get(), Extensibility::AfterStartup));
        // A second chance to start the link: it must stay off, and the message must not be logged
        // again, which the count of 1 below checks.
        application->FireLogonComplete();
        EXPECT_FALSE(addin->linkStarted());
        EXPECT_EQ(nullptr, addin->commandServer());
        EXPECT_EQ(0u, addin->folderSinkCount());
        const std::string said = std::string("The add-in cannot use its ") + row.name + ": " + shared + "/zorbel" +
                                 " lies in " + shared + ", which can be written by other users";
        EXPECT_TRUE(log.contains(said, "ERROR")) << said;
        size_t told = 0;
        for (const auto& line : log.lines())
            told += line.text.find("cannot use its") != std::string::npos;
        EXPECT_EQ(1u, told);
        ASSERT_EQ(0, ::chmod(shared.c_str(), 0700));
    }
}

TEST_F(AddinLifecycle, ASecondStartupIsRefusedAndTheFolderSinksAreMadeOnce)
{
    makeAddin(true);
    ASSERT_EQ(S_OK_RESULT, addin->OnConnection(application.get(), Extensibility::AfterStartup));
    // Connecting after start-up has already run the start-up, so this call is the second one.
    EXPECT_EQ(E_FAIL_RESULT, addin->OnStartupComplete());
    addin->SetupFolderEventHandlers();
    addin->SetupFolderEventHandlers();
    EXPECT_EQ(3u, addin->folderSinkCount());
}

TEST_F(AddinLifecycle, TheSinksAndTheLinkAreGoneAfterTheDisconnection)
{
    makeAddin(true);
    ASSERT_EQ(S_OK_RESULT, addin->OnConnection(application.get(), Extensibility::AfterStartup));
    addin->SetupFolderEventHandlers();
    ASSERT_TRUE(addin->linkStarted());
    // Waits until the link is really in use, so the disconnection ends a working connection and
    // not one still being set up.
    ASSERT_TRUE(waitUntil([&] { return runtime->heard("Handshake") == 1; }));
    EXPECT_EQ(S_OK_RESULT, addin->OnDisconnection(Extensibility::UserClosed));
    EXPECT_FALSE(addin->linkStarted());
    EXPECT_EQ(0u, addin->folderSinkCount());
    // The server object outlives the stop, so it can still be asked; only its lock is given up.
    EXPECT_FALSE(addin->commandServer()->holdsPresenceLock());
    // Another log-on event finds nobody listening.
    application->FireLogonComplete();
    EXPECT_EQ(0u, addin->folderSinkCount());
}

TEST_F(AddinLifecycle, BeginShutdownDoesNotWaitForACommandThatWaitsForTheMailClientsThread)
{
    makeAddin(true);
    ASSERT_EQ(S_OK_RESULT, addin->OnConnection(application.get(), Extensibility::AfterStartup));
    ASSERT_TRUE(addin->linkStarted());
    // This thread is the mail client's and runs no messages: the command's
    // work waits in the queue.
    TSerialXML::DateAndTime timestamp("Timestamp");
    timestamp.set(1234);
    TRequest request("SynchronizeContacts", "POST", &timestamp);
    request.setClientInfo("TCliAddin#1");
    ASSERT_TRUE(pipeSend(channels::kCommandPipe, request.toString()));
    // One pending entry means the command has reached the queue and its work waits for this
    // thread, which is the situation the shutdown must cope with.
    ASSERT_TRUE(waitUntil([&] { return addin->workQueue() && addin->workQueue()->Pending() == 1; }));

    // Runs on a second thread so that this one can measure the time without serving messages. The
    // future waits in its destructor, so a shutdown that hangs has to be released before the
    // failing assertion leaves the test.
    auto shutdown = std::async(std::launch::async, [&] { return addin->OnBeginShutdown(); });
    const bool ended = shutdown.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A shutdown that waits for the command is let go by this thread's
    // messages: the failure shows here, not as the suite's time-out.
    if (!ended)
        serveUntil([&] { return shutdown.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    ASSERT_TRUE(ended) << "the shutdown waited for the command";
    EXPECT_EQ(S_OK_RESULT, shutdown.get());
    // The link is down although the queued work was never carried out.
    EXPECT_FALSE(addin->linkStarted());
    // The load never ran.
    EXPECT_EQ(0u, runtime->heard("InitComplete"));
}

}
}
}
