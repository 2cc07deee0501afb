/*
 * Runs the add-in's commands against a mailbox kept in a file and checks what that file then
 * holds. The fixture connects the add-in while the mailbox is offline, so no log-on happens and
 * the commands work on the mailbox alone. Most tests call a command, then load the file again and
 * count saved items or displayed windows. The later tests cover starting the program from its
 * stored path and finding a running process by name.
 */
#include "addinfixture.h"

#include "data/outlookcontact.h"
#include "host/regkey.h"
#include "platform/mailboxfile.h"
#include "platform/processfinder.h"
#include "platform/tregistrystore.h"

#include "twaituntil.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace wexmar {
namespace test {
namespace {

class AddinCommands : public AddinOnMailbox
{
protected:
    void SetUp() override
    {
        AddinOnMailbox::SetUp();
        // Offline: the add-in is connected and started, but not logged on.
        MailboxDriver(mailbox).setOffline(true);
        // The runtime is down for every test of this fixture, so a result here never depends on an
        // answer from it.
        makeAddin(false);
        ASSERT_EQ(S_OK_RESULT, addin->OnConnection(application.get(), Extensibility::AfterStartup));
    }
    // The variable is set by storeApplicationPath and belongs to the whole process; left behind,
    // it would point later tests at a hive in a removed folder.
    void TearDown() override
    {
        ::unsetenv(TRegistryStore::kMachineVariable);
        AddinOnMailbox::TearDown();
    }
    // Loads from disk at each call, so a test sees what has been written so far; a copy taken
    // earlier does not follow later commands.
    MailboxFile file()
    {
        MailboxFile box;
        box.load(mailbox);
        return box;
    }
    // Items of the folder whose user property "ZorbelID" is the id.
    size_t carrying(int folder, const std::string& id)
    {
        size_t count = 0;
        for (const auto& item : file().items) {
            const auto found = item->userProps.find("ZorbelID");
            // The comparison adds 0 or 1, so a duplicate shows as 2 instead of being hidden by a
            // plain found-or-not answer. The end check comes before the iterator is read.
            count += item->folder == folder && found != item->userProps.end() && found->second == id;
        }
        return count;
    }
    static TContact contact(const std::string& id, const std::string& address)
    {
        TContact record;
        record.firstName.set("Bo");
        record.lastName.set("Smith");
        record.email.pri.set(address);
        record.contactID.set(id);
        return record;
    }
    static TMeeting meeting(const std::string& summary, const std::string& eventId)
    {
        TMeeting record;
        record.summary.set(summary);
        record.eventID.set(eventId);
        record.timeslot.start.set("1900000000");
        record.timeslot.end.set("1900003600");
        return record;
    }
};

TEST_F(AddinCommands, AnIdIsQuotedForTheFilterOrRefused)
{
    // A quote inside the id is doubled so that it cannot end the quoted text: o'brien becomes
    // 'o''brien'. An empty result means refused, here for an empty id and for ids with a line
    // break or a NUL. The explicit length 4 keeps the NUL in the string, which would otherwise end
    // at "nul".
    const std::pair<std::string, std::string> cases[] = {
        {"c1", "[ZorbelID]='c1'"},
        {"o'brien", "[ZorbelID]='o''brien'"},
        {"x' Or '1'='1", "[ZorbelID]='x'' Or ''1''=''1'"},
        {"", ""},
        {"line\nbreak", ""},
        {std::string("nul\0", 4), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, CAddin::ZorbelIdFilter(c.first)) << c.first;
}

TEST_F(AddinCommands, AContactIsAddedOnceWhateverItsIdAlsoWhenTheCommandComesAgain)
{
    // With its quotes left single, the third id would turn the filter into a condition that is
    // true for any item. The add-in would then take an earlier contact for this one, and the count
    // for the id would be 0.
    for (const std::string id : {"c1", "o'brien", "x' Or '1'='1"}) {
        SCOPED_TRACE(id);
        TContact record = contact(id, "bo@example.com");
        EXPECT_EQ(S_OK_RESULT, addin->AddContact(record));
        EXPECT_EQ(S_OK_RESULT, addin->AddContact(record));
        EXPECT_EQ(1u, carrying(MailFolder::Contacts, id));
    }
    // Six calls with three different ids leave three items.
    EXPECT_EQ(3u, file().items.size());
    // Found by its id, and by the entry id the runtime may hold instead.
    auto found = addin->FindItemByZorbelID("o'brien");
    ASSERT_TRUE(found);
    EXPECT_EQ("bo@example.com", found->GetPrimaryEmail());
    EXPECT_TRUE(addin->FindItemByZorbelID(found->GetEntryId()));
    // A part of a stored id is no match: "x" only begins the third one. The next id is refused
    // because of its line break, although "c1" exists.
    EXPECT_FALSE(addin->FindItemByZorbelID("x"));
    EXPECT_FALSE(addin->FindItemByZorbelID("c1\n"));
}

TEST_F(AddinCommands, AContactThatCannotBeSavedIsAFailure)
{
    // Set after the connection, so only the save made by the command fails.
    MailboxDriver(mailbox).setFailSave(true);
    TContact record = contact("c1", "bo@example.com");
    EXPECT_EQ(E_FAIL_RESULT, addin->AddContact(record));
    EXPECT_EQ(0u, file().items.size());
}

TEST_F(AddinCommands, ACalendarEventIsSavedOnceAndRecordedAsCreated)
{
    TMeeting record = meeting("Plan", "ev-1");
    EXPECT_EQ(S_OK_RESULT, addin->AddCalendarEvent(record));
    EXPECT_EQ(S_OK_RESULT, addin->AddCalendarEvent(record));
    EXPECT_EQ(1u, carrying(MailFolder::Calendar, "ev-1"));
    // The second call finds the event by its id, so neither the calendar nor the record of created
    // appointments grows. Nothing is displayed, in contrast to BookMeeting.
    EXPECT_EQ(1u, addin->createdAppointments().size());
    EXPECT_TRUE(file().displayed.empty());
}

TEST_F(AddinCommands, ACalendarEventWhoseSaveFailsIsAFailureButItsIdIsRecorded)
{
    MailboxDriver(mailbox).setFailSave(true);
    TMeeting record = meeting("Plan", "ev-2");
    EXPECT_EQ(E_FAIL_RESULT, addin->AddCalendarEvent(record));
    // The id stays recorded although no item was saved, so the size of this record is no proof
    // that an event exists in the calendar.
    EXPECT_EQ(1u, addin->createdAppointments().size());
}

TEST_F(AddinCommands, AMeetingAndAContactWindowAreShownNotSaved)
{
    TMeeting record = meeting("Lunch", "ev-3");
    EXPECT_EQ(S_OK_RESULT, addin->BookMeeting(record));
    TContact person = contact("c9", "cy@example.com");
    EXPECT_EQ(S_OK_RESULT, addin->OpenContactWindow(person));

    MailboxFile box = file();
    EXPECT_TRUE(box.items.empty());
    EXPECT_TRUE(box.explorerActivations.empty()) << "no explorer is open";
    // An assertion that ends the test, because the lines below index both entries. The order is
    // the order of the commands: the meeting first, then the contact.
    ASSERT_EQ(2u, box.displayed.size());
    EXPECT_EQ(MailFolder::Calendar, box.displayed[0]->folder);
    EXPECT_EQ("Lunch", box.displayed[0]->props[PR_SUBJECT_W].text);
    EXPECT_EQ(MailFolder::Contacts, box.displayed[1]->folder);
    EXPECT_EQ("Bo", box.displayed[1]->props[PR_GIVEN_NAME_W].text);
    EXPECT_EQ("Smith", box.displayed[1]->props[PR_SURNAME_W].text);
}

TEST_F(AddinCommands, TheActiveExplorerIsActivatedBeforeEachWindowIsShown)
{
    application->OpenExplorer();
    TMeeting record = meeting("Lunch", "ev-4");
    EXPECT_EQ(S_OK_RESULT, addin->BookMeeting(record));
    TContact person = contact("c9", "cy@example.com");
    EXPECT_EQ(S_OK_RESULT, addin->OpenContactWindow(person));
    // The silent command runs last and must add neither a window nor an activation, so both counts
    // stay at two.
    TMeeting silent = meeting("Plan", "ev-5");
    EXPECT_EQ(S_OK_RESULT, addin->AddCalendarEvent(silent));

    // Each activation as the number of windows shown before it.
    const MailboxFile box = file();
    ASSERT_EQ(2u, box.displayed.size());
    // The first activation came with 0 windows shown and the second with 1, so each preceded its
    // own window. Activating after showing would give 1 and 2.
    EXPECT_EQ((std::vector<size_t>{0, 1}), box.explorerActivations);
}

TEST_F(AddinCommands, TheFreeBusyAddressIsSetOnTheContactOfTheIdAndAMissingOneIsOnlyLogged)
{
    TContact record = contact("c1", "bo@example.com");
    ASSERT_EQ(S_OK_RESULT, addin->AddContact(record));
    TBuddySummaryXML summary;
    summary.contactID.set("c1");
    summary.freeBusyURL.set("http://127.0.0.1/fb/bo");
    EXPECT_EQ(S_OK_RESULT, addin->SetFreeBusy(summary));
    EXPECT_EQ("http://127.0.0.1/fb/bo", addin->FindItemByZorbelID("c1")->GetFreeBusyAddress());
    // No contact carries this id. The command still answers success, so a caller cannot tell from
    // the result that no address was set.
    summary.contactID.set("nobody");
    EXPECT_EQ(S_OK_RESULT, addin->SetFreeBusy(summary));
}

// The program's path as the installation stores it, in a machine hive of
// the test's own (made from the user's, the only one a test may write).
void storeApplicationPath(const std::string& root, const std::string& path)
{
    const char* const location = "Software\\Zorbel\\Location";
    // A failed assertion in here leaves only this helper; the calling test goes on with whatever
    // path was stored before.
    ASSERT_TRUE(TRegistryStore::createKey(TRegistryStore::CurrentUser, location));
    ASSERT_TRUE(TRegistryStore::writeValue(TRegistryStore::CurrentUser, location, "Application",
                                           TRegistryStore::text(path)));
    const std::string machine = root + "/machine.reg";
    // Both streams are temporaries that close at the end of this statement, so the copy is
    // complete on disk before the variable points to it.
    std::ofstream(machine, std::ios::binary) << std::ifstream(TRegistryStore::fileOf(TRegistryStore::CurrentUser),
                                                              std::ios::binary).rdbuf();
    ::setenv(TRegistryStore::kMachineVariable, machine.c_str(), 1);
}

// A file that does not exist reads as an empty string, which lets a caller poll until the started
// program has written its note.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(AddinCommands, TheApplicationIsStartedByItsPathWhenItDoesNotRun)
{
    // A program that notes its arguments and folder; its name has a blank
    // and a quote, which no shell reads.
    const std::string folder = root + "/bin dir/";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    const std::string program = folder + "zorbel 'x";
    // The script writes its argument count, its first argument and its working folder. That makes
    // a path split at the blank, or a start from the wrong folder, visible in the text.
    std::ofstream(program) << "#!/bin/sh\necho \"$# $1 $(pwd)\" > \"" << root << "/started\"\n";
    ASSERT_EQ(0, ::chmod(program.c_str(), 0700));

    struct Case
    {
        const char* name;
        std::string stored;
        HResult expected;
        bool starts;
    };
    // Only the last row can start anything. The others fail for lack of a path, a folder, a file
    // name, an absolute path or an existing file, in that order.
    const Case cases[] = {
        {"no path", "", E_FAIL_RESULT, false},
        {"no folder", "zorbel", E_FAIL_RESULT, false},
        {"a folder only", folder, E_FAIL_RESULT, false},
        {"a relative path", "bin/wexmar-test-absent", E_FAIL_RESULT, false},
        {"a missing program", folder + "missing", E_FAIL_RESULT, false},
        {"the program", program, S_OK_RESULT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink((root + "/started").c_str());
        storeApplicationPath(root, c.stored);
        EXPECT_EQ(c.expected, addin->ShowApplication(false));
        if (c.starts) {
            // The command returns without waiting for the program to finish, so the note may
            // appear a little later.
            EXPECT_TRUE(waitUntil([&] { return !readFile(root + "/started").empty(); }));
            // One argument, "/show", and the program's own folder as the working folder, without
            // the trailing slash that the stored path has.
            EXPECT_EQ("1 /show " + root + "/bin dir\n", readFile(root + "/started"));
        }
    }
}

TEST_F(AddinCommands, ARunningApplicationIsNotStartedAgain)
{
    // A copy of sleep runs as the program; the stored path names it in
    // capitals and no such file exists, so only finding the running one
    // answers S_OK.
    const std::string running = root + "/ZorbelApp";
    std::filesystem::copy_file("/bin/sleep", running);
    ASSERT_EQ(0, ::chmod(running.c_str(), 0700));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test: if the exec fails, _exit ends it at once without
    // running the parent's cleanup a second time.
    if (child == 0) {
        ::execl(running.c_str(), running.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_t found = 0;
    // Until the exec has happened the child is still a copy of the test program, so the search is
    // repeated until the new name shows up.
    EXPECT_TRUE(waitUntil([&] { return ProcessFinder().Find("zorbelapp", found); }));
    storeApplicationPath(root, root + "/ZORBELAPP");
    EXPECT_EQ(S_OK_RESULT, addin->ShowApplication(false));
    // With the flag the running program is asked to show itself; the runtime
    // is down here, so nothing is sent, and the answer stays.
    EXPECT_EQ(S_OK_RESULT, addin->ShowApplication(true));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Ended, it no longer counts as running: starting the missing file fails.
    EXPECT_EQ(E_FAIL_RESULT, addin->ShowApplication(false));
}

TEST(ProcessFinderTest, FindsTheUsersOwnProgramByItsNameInAnyCase)
{
    char self[4096];
    // readlink writes no terminating NUL, so the name is built from the returned length; one byte
    // less than the buffer is offered.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    std::string name(self, static_cast<size_t>(length));
    name = name.substr(name.rfind('/') + 1);
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ProcessFinder finder;
    pid_t found = 0;
    // Other instances of this test program may run beside it and end between
    // the search and the look at what was found; this one never does.
    std::string foundName;
    // A process that ended after the search leaves an unreadable link and so an empty name, which
    // starts another round. Twenty rounds bound the loop.
    for (int round = 0; round < 20 && foundName.empty(); ++round) {
        ASSERT_TRUE(finder.Find(upper, found));
        char exe[4096];
        const ssize_t n = ::readlink(("/proc/" + std::to_string(found) + "/exe").c_str(), exe, sizeof exe - 1);
        // A failed readlink gives an empty path. Then rfind returns npos, adding 1 wraps it to 0,
        // and substr(0) of the empty string is empty again.
        const std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
        foundName = path.substr(path.rfind('/') + 1);
    }
    // The search used capitals, but the name is read back from the process itself, so it must
    // match in its original case.
    EXPECT_EQ(name, foundName);
    EXPECT_FALSE(finder.Find("no-such-program-of-this-user", found));
    EXPECT_FALSE(finder.Find("", found));
}

}
}
}
