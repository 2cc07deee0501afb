// The library in the mail client's stand-in, each run a process of its own.
#include "platform/host/mailclienthost.h"
#include "platform/mailboxdriver.h"
#include "platform/tappdatafolder.h"
#include "platform/tdataprotection.h"
#include "platform/tnamedlock.h"
#include "platform/tregistrystore.h"

#include "ttempfolder.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace wexmar {
namespace {
using Store = TRegistryStore;
const char* const kAddinKey = "Software\\Microsoft\\Office\\Outlook\\Addins\\Wexmar.Addin";
const char* const kClassKey = "CLSID\\{1055699D-C32D-4207-B2FD-EABC6353BFD2}";

// A file that cannot be opened reads as an empty string, so a wait that polls a log before it
// exists just finds no match and tries again.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text is cut at its first NUL, so a terminator stored with the data does not take part in a
// comparison. A value that cannot be read gives "absent", which then shows in the failure message.
std::string textValue(Store::Hive hive, const std::string& key, const std::string& name)
{
    Store::Value value;
    return Store::readValue(hive, key, name, value) ? std::string(value.data.c_str()) : "absent";
}

// Where each line first appears in the text; -1 when missing.
std::vector<long> positions(const std::string& text, const std::vector<std::string>& lines)
{
    // Each search starts at the beginning of the text, not behind the line before it, so the
    // caller can tell a wrong order from a missing line. "loaded /x" is also found inside
    // "unloaded /x": were the first one missing and the second at 500, the answers would be 502
    // and 500, which fails the order check.
    std::vector<long> at;
    for (const auto& line : lines) {
        const auto found = text.find(line);
        at.push_back(found == std::string::npos ? -1 : static_cast<long>(found));
    }
    return at;
}

class MailClientStandIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = makeTempFolder();
        // Stops before any path is built on an empty root, which would put "/cfg" and "/data" at
        // the top of the file system.
        ASSERT_FALSE(root.empty());
        // Registry, product folder and locks of this test alone; the
        // processes started inherit them.
        ::setenv(TDataProtection::kRootVariable, (root + "/cfg").c_str(), 1);
        ::setenv(TAppDataFolder::kRootVariable, (root + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        mailbox = root + "/mailbox.xml";
        MailboxDriver(mailbox).setProfileId("profile");
        char real[PATH_MAX];
        // Links are resolved because the library registers the path it reads from /proc/self/maps,
        // which is the resolved one; the tests compare that text exactly.
        ASSERT_NE(nullptr, ::realpath(WEXMAR_LIBRARY, real));
        library = real;
    }
    void TearDown() override
    {
        ::unsetenv(TDataProtection::kRootVariable);
        ::unsetenv(TAppDataFolder::kRootVariable);
        ::unsetenv("XDG_RUNTIME_DIR");
        // Comes after the variables are unset, so that nothing run later in this process is
        // pointed at a folder that is gone.
        removeFolder(root);
    }
    // Runs the stand-in to its end; its exit code, and its log in output.
    int host(const std::string& arguments, std::string& output)
    {
        // Overwritten by each run, so output holds one run only. It is a different file from
        // running.log, which lets a second client run without touching the log of the first.
        const std::string log = root + "/host.log";
        const std::string command = std::string(MAIL_CLIENT) + " " + arguments + " > " + log + " 2>&1 < /dev/null";
        const int status = std::system(command.c_str());
        output = readFile(log);
        // Anything but a normal exit becomes -1, which matches no code the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int runScript(const std::string& script, std::string& output)
    {
        std::ofstream(root + "/script.txt") << script;
        return host("run " + mailbox + " " + root + "/script.txt", output);
    }

    // Starts "run" with its input opened from the path given; the running
    // process, its log in root + "/running.log".
    pid_t startRunning(const std::string& input, const std::string& script = std::string())
    {
        std::vector<std::string> words = {MAIL_CLIENT, "run", mailbox};
        // An empty script is left out altogether; pushed as a word it would reach the program as
        // an empty argument.
        if (!script.empty())
            words.push_back(script);
        // These pointers lead into the strings of words, so words must be complete before this
        // loop and stay unchanged until the spawn; a later push_back could move the strings.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDWR, 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, (root + "/running.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        // The child applies the file actions in the order they were added: output is opened on the
        // log first, then descriptor 2 is made a copy of it, so errors land in the same log.
        // Passing environ hands on the folders set in SetUp.
        const int spawned = ::posix_spawn(&pid, MAIL_CLIENT, &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        // The caller has to collect the process with ended(), or it stays behind as a zombie or
        // keeps running.
        return spawned == 0 ? pid : -1;
    }
    bool logged(const std::string& text) { return readFile(root + "/running.log").find(text) != std::string::npos; }
    // The exit code once the process ended within the bound; -1 otherwise (it is then killed).
    static int ended(pid_t pid)
    {
        int status = 0;
        // WNOHANG makes waitpid answer 0 at once while the process runs, so the bound of waitUntil
        // holds. After a kill the second waitpid may block, since the process is sure to end, and
        // it collects it.
        if (!waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string root;
    std::string mailbox;
    std::string library;
};

TEST_F(MailClientStandIn, TheRegisteredLibraryLivesItsWholeLifeInTheMailClient)
{
    std::string output;
    ASSERT_EQ(0, host(std::string("register ") + WEXMAR_LIBRARY, output)) << output;
    Store::Value behaviour;
    ASSERT_TRUE(Store::readValue(Store::CurrentUser, kAddinKey, "LoadBehavior", behaviour));
    EXPECT_EQ(Store::Dword, behaviour.type);
    EXPECT_EQ(3u, Store::toDword(behaviour.data));
    EXPECT_EQ("Zorbel", textValue(Store::CurrentUser, kAddinKey, "FriendlyName"));
    // Follows the links of the registration: the plain name gives the current versioned name, that
    // name gives the class id, and the class id's key gives the library's path.
    EXPECT_EQ("{1055699D-C32D-4207-B2FD-EABC6353BFD2}", textValue(Store::ClassesRoot, "Wexmar.Addin.1\\CLSID", ""));
    EXPECT_EQ("Wexmar.Addin.1", textValue(Store::ClassesRoot, "Wexmar.Addin\\CurVer", ""));
    EXPECT_EQ(library, textValue(Store::ClassesRoot, std::string(kClassKey) + "\\InprocServer32", ""));
    EXPECT_EQ("Apartment", textValue(Store::ClassesRoot, std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ("{8FF786BB-E1C8-4B29-A280-5AAA903BACFD}", textValue(Store::ClassesRoot, std::string(kClassKey) + "\\TypeLib", ""));
    EXPECT_EQ("Wexmar", textValue(Store::ClassesRoot, "AppID\\{64C70C1D-F1F6-4395-B281-DA7814EAA4C5}", ""));

    ASSERT_EQ(0, runScript("echo driven\nquit\n", output)) << output;
    const std::vector<long> at =
        positions(output, {"loaded " + library, "Wexmar.Addin is Zorbel Addin Module 1.0.0.1", "onconnection start", "OnStartupComplete start", "MAPI logon complete.",
                           "echo driven", "OnBeginShutdown start", "OnDisconnection start",
                           "zorbel add-in destructed", "unloaded " + library});
    for (size_t i = 0; i < at.size(); ++i) {
        EXPECT_GE(at[i], 0) << "line " << i << " missing:\n" << output;
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << "line " << i << " out of order:\n" << output;
        }
    }

    ASSERT_EQ(0, host(std::string("unregister ") + WEXMAR_LIBRARY, output)) << output;
    for (const char* file : {"/cfg/user.reg", "/cfg/classes.reg"}) {
        const std::string content = readFile(root + file);
        for (const char* trace : {"Wexmar", "1055699D", "64C70C1D", "8FF786BB", "\nV "})
            EXPECT_EQ(std::string::npos, content.find(trace)) << file << " keeps " << trace << ":\n" << content;
    }
}

TEST_F(MailClientStandIn, AnAddinThatMayNotLoadIsNotLoaded)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string& root)> change;
        const char* expected;
    };
    const std::string server = std::string(kClassKey) + "\\InprocServer32";
    const Case cases[] = {
        {"LoadBehavior 0", [](const std::string&) {
             Store::writeValue(Store::CurrentUser, kAddinKey, "LoadBehavior", Store::dword(0));
         }, "not loading Wexmar.Addin: LoadBehavior 0"},
        {"relative path", [&](const std::string&) {
             Store::writeValue(Store::ClassesRoot, server, "", Store::text("Wexmar.so"));
         }, "not an absolute path"},
        {"writable by others", [&](const std::string& root) {
             const std::string copy = root + "/Wexmar.so";
             // The copy has the library's own bytes, so its mode is what sets it apart. The mode
             // is set by chmod afterwards because the umask would take write bits from a newly
             // created file.
             std::ofstream(copy, std::ios::binary) << readFile(library);
             ::chmod(copy.c_str(), 0666);
             Store::writeValue(Store::ClassesRoot, server, "", Store::text(copy));
         }, "writable by others"},
    };
    for (const Case& c : cases) {
        std::string output;
        // Registers anew for each case, so that its change is made on top of a registration and
        // not just on what the case before left.
        ASSERT_EQ(0, host(std::string("register ") + WEXMAR_LIBRARY, output)) << output;
        c.change(root);
        // An add-in that is refused is no failure of the mail client: it still runs the script and
        // exits with 0.
        EXPECT_EQ(0, runScript("quit\n", output)) << c.name;
        EXPECT_NE(std::string::npos, output.find(c.expected)) << c.name << ":\n" << output;
        EXPECT_EQ(std::string::npos, output.find("OnConnection")) << c.name << ":\n" << output;
        EXPECT_EQ(std::string::npos, output.find("loaded /")) << c.name << ":\n" << output;
    }
}

TEST_F(MailClientStandIn, ARunningMailClientIsDrivenThroughItsInputAndHoldsItsPresenceLock)
{
    std::string output;
    ASSERT_EQ(0, host(std::string("register ") + WEXMAR_LIBRARY, output)) << output;
    // Set before the client starts, so that the add-in's first attempt to attach its event sink
    // already meets the failure; "fail-advise off" lifts it later.
    MailboxDriver(mailbox).setFailAdvise(true);
    const std::string log = root + "/running.log";
    FILE* input = ::popen((std::string(MAIL_CLIENT) + " run " + mailbox + " > " + log + " 2>&1").c_str(), "w");
    ASSERT_NE(nullptr, input);
    // The second client may only be tried once the first holds the lock; earlier, either of them
    // could win it.
    ASSERT_TRUE(waitUntil([] { return TNamedLock::isHeld(MailClientHost::kPresenceLock); }));
    // A second mail client of the user does not start.
    EXPECT_EQ(1, runScript("quit\n", output));
    EXPECT_NE(std::string::npos, output.find("another mail client runs")) << output;

    std::fputs("fail-advise off\nbusy 2\nadd-item 10 Ann\necho second\nquit\n", input);
    std::fflush(input);
    // Closes the client's input and waits for its end, so the log read next is complete and the
    // lock can be checked as released.
    const int status = ::pclose(input);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    output = readFile(log);
    EXPECT_NE(std::string::npos, output.find("Failed to attach application event sink.")) << output;
    // The add-in still finds the log-on complete at its start-up, once.
    const size_t logon = output.find("MAPI logon complete.");
    EXPECT_NE(std::string::npos, logon) << output;
    // Were the line missing, logon + 1 would wrap from npos to 0 and search the whole text again,
    // finding nothing, so only the expectation above would fail.
    EXPECT_EQ(std::string::npos, output.find("MAPI logon complete.", logon + 1)) << output;
    EXPECT_NE(std::string::npos, output.find("echo second")) << output;
    EXPECT_NE(std::string::npos, output.find("added item")) << output;
    EXPECT_NE(std::string::npos, output.find("OnDisconnection done")) << output;
    EXPECT_FALSE(TNamedLock::isHeld(MailClientHost::kPresenceLock));
    // The commands ran against the mailbox.
    const std::string box = readFile(mailbox);
    EXPECT_NE(std::string::npos, box.find("busyAnswers=\"2\"")) << box;
    EXPECT_EQ(std::string::npos, box.find("failAdvise")) << box;
    EXPECT_NE(std::string::npos, box.find("folder=\"10\"")) << box;
}

// Started by a program or a desktop launcher, the mail client finds its
// input at its end (or a script that ends without "quit"): it runs on,
// holding its lock with the add-in loaded, until a signal ends it as "quit" would.
TEST_F(MailClientStandIn, TheEndOfItsInputDoesNotEndTheMailClientASignalDoes)
{
    std::string output;
    ASSERT_EQ(0, host(std::string("register ") + WEXMAR_LIBRARY, output)) << output;
    std::ofstream(root + "/script.txt") << "echo driven\n";
    struct Case
    {
        const char* name;
        std::string input;
        std::string script;
        int signal;
    };
    const Case cases[] = {
        {"input at its end", "/dev/null", "", SIGTERM},
        {"a script without quit", "/dev/null", root + "/script.txt", SIGINT},
        {"SIGHUP", "/dev/null", "", SIGHUP},
    };
    for (const Case& c : cases) {
        const pid_t pid = startRunning(c.input, c.script);
        ASSERT_GT(pid, 0) << c.name;
        // Without this wait the checks below could pass merely because the client had not reached
        // the end of its input yet.
        EXPECT_TRUE(waitUntil([&] { return logged("end of the driver commands"); })) << c.name;
        int status = 0;
        // An answer of 0 means the child still runs. Had it ended, this call would have collected
        // it.
        EXPECT_EQ(0, ::waitpid(pid, &status, WNOHANG)) << c.name << ": ended at the end of its input";
        EXPECT_TRUE(TNamedLock::isHeld(MailClientHost::kPresenceLock)) << c.name;
        EXPECT_FALSE(logged("OnBeginShutdown")) << c.name;
        ::kill(pid, c.signal);
        EXPECT_EQ(0, ended(pid)) << c.name;
        // startRunning truncates the log, so it holds this case alone. For SIGTERM, 15 on Linux,
        // the line looked for is "signal 15: quitting".
        output = readFile(root + "/running.log");
        EXPECT_NE(std::string::npos, output.find("signal " + std::to_string(c.signal) + ": quitting")) << c.name;
        EXPECT_NE(std::string::npos, output.find("OnDisconnection done")) << c.name << ":\n" << output;
        EXPECT_NE(std::string::npos, output.find("mailclient - quit")) << c.name << ":\n" << output;
        if (!c.script.empty()) {
            EXPECT_NE(std::string::npos, output.find("echo driven")) << c.name << ":\n" << output;
        }
        // The next case depends on this too, since a client that finds the lock held does not
        // start.
        EXPECT_FALSE(TNamedLock::isHeld(MailClientHost::kPresenceLock)) << c.name;
    }
}

// At a terminal the user ends it with Ctrl-D.
TEST_F(MailClientStandIn, TheEndOfATerminalsInputEndsTheMailClient)
{
    std::string output;
    ASSERT_EQ(0, host(std::string("register ") + WEXMAR_LIBRARY, output)) << output;
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    // The other end can be opened only after grantpt and unlockpt, hence their place before
    // startRunning.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(0, ::grantpt(terminal));
    ASSERT_EQ(0, ::unlockpt(terminal));
    const pid_t pid = startRunning(::ptsname(terminal));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitUntil([&] { return logged("running "); }));
    // Byte 4 is Ctrl-D. Right after a newline the terminal turns it into a read of 0 bytes, which
    // is the end of input; behind unfinished text it would only hand that text over. The array has
    // 13 bytes, of which 12 are written, without the NUL.
    const char lines[] = "echo typed\n\x04";
    ASSERT_EQ(static_cast<ssize_t>(sizeof lines - 1), ::write(terminal, lines, sizeof lines - 1));
    // No signal is sent here, and the terminal stays open until the client has ended, so that it
    // is Ctrl-D and not a hang-up that ends it.
    EXPECT_EQ(0, ended(pid));
    ::close(terminal);
    output = readFile(root + "/running.log");
    EXPECT_NE(std::string::npos, output.find("echo typed")) << output;
    EXPECT_NE(std::string::npos, output.find("OnDisconnection done")) << output;
    EXPECT_EQ(std::string::npos, output.find("end of the driver commands")) << output;
}

}
}
