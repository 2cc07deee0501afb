#include "mailclientutility.h"
#include "platform/tnamedlock.h"
#include "tlogcapture.h"
#include "ttempfolder.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Whether the log holds a line of exactly this text at the level: each text
// ends in its own line end, before the one of the log's layout.
bool logged(const TLogCapture& log, const std::string& level, const std::string& text)
{
    for (const TLogCapture::Line& line : log.lines())
        if (line.level == level && line.text == text)
            return true;
    return false;
}

// Gone altogether: an ended child that nobody collected still answers.
bool gone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The state letter of /proc/<pid>/stat ("Z" for a zombie), "" when gone.
std::string stateOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name == std::string::npos || name + 2 >= line.size() ? "" : line.substr(name + 2, 1);
}

// Private lock folder and settings; a test program that records each start
// and runs until told to stop (bounded).
class MailClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempFolder();
        ASSERT_FALSE(folder.empty());
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        ::unsetenv("ZORBEL_MAIL_CLIENT");
        ::unsetenv("ZORBEL_MAIL_CLIENT_ARGUMENTS");
        program = folder + "/mailclient.sh";
        std::ofstream script(program);
        script << "#!/bin/sh\n"
               << "echo \"$@\" >> '" << folder << "/starts'\n"
               << "readlink /proc/$$/fd/0 >> '" << folder << "/inputs'\n"
               << "echo $$ >> '" << folder << "/pids'\n"
               << "for i in $(seq 200); do [ -e '" << folder << "/stop' ] || [ ! -d '" << folder
               << "' ] && exit 0; sleep 0.05; done\n";
        script.close();
        ASSERT_EQ(0, ::chmod(program.c_str(), 0700));
    }
    void TearDown() override
    {
        std::ofstream(folder + "/stop").close();
        ::unsetenv("ZORBEL_MAIL_CLIENT");
        ::unsetenv("ZORBEL_MAIL_CLIENT_ARGUMENTS");
        removeFolder(folder);
    }
    std::vector<std::string> starts() { return lines("/starts"); }
    // The process id of the start'th started copy, 0 until it has written it.
    pid_t startedPid(size_t start)
    {
        const std::vector<std::string> pids = lines("/pids");
        return pids.size() > start ? static_cast<pid_t>(std::stol(pids[start])) : 0;
    }
    std::vector<std::string> lines(const std::string& name)
    {
        std::ifstream file(folder + name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    std::string folder;
    std::string program;
    std::vector<int> posted;
    MailClientUtility::Post post = [this](int request) { posted.push_back(request); };
};

TEST_F(MailClientTest, IsAddinRunningFollowsTheAddinsLockAndMakesNothing)
{
    MailClientUtility utility(post);
    EXPECT_FALSE(utility.isAddinRunning());
    struct stat status;
    EXPECT_NE(0, ::stat(TNamedLock::pathOf(MailClientUtility::kAddinLock, false).c_str(), &status));
    {
        TNamedLock addin(MailClientUtility::kAddinLock);
        ASSERT_TRUE(addin.tryAcquire());
        EXPECT_TRUE(utility.isAddinRunning());
        // Asking leaves the lock with its holder.
        EXPECT_TRUE(addin.held());
        EXPECT_TRUE(utility.isAddinRunning());
    }
    EXPECT_FALSE(utility.isAddinRunning());
}

TEST_F(MailClientTest, RequestsArePostedToTheShellsThread)
{
    MailClientUtility utility(post);
    ::setenv("ZORBEL_MAIL_CLIENT", program.c_str(), 1);
    utility.requestMailClient();
    utility.releaseMailClient();
    EXPECT_EQ(posted, (std::vector<int>{MailClientUtility::AttachMailClient, MailClientUtility::ReleaseMailClient}));
    EXPECT_TRUE(starts().empty());
}

TEST_F(MailClientTest, TheProgramOfTheSettingStartsOnceWithItsArguments)
{
    ::setenv("ZORBEL_MAIL_CLIENT", program.c_str(), 1);
    ::setenv("ZORBEL_MAIL_CLIENT_ARGUMENTS", "run  'my box';rm", 1);
    MailClientUtility utility(post);
    TLogCapture log("Zorbel.App.Outlook");
    utility.handle(MailClientUtility::AttachMailClient);
    EXPECT_TRUE(utility.isAttached());
    ASSERT_TRUE(waitUntil([&] { return starts().size() == 1; }));
    // Words, never a command line.
    EXPECT_EQ(starts().at(0), "run 'my box';rm");
    EXPECT_TRUE(logged(log, "INFO", "launching outlook...\n")) << log.all();

    // Still running: attached, not started again; let go, then attached again.
    EXPECT_TRUE(utility.attachOrLaunch());
    utility.handle(MailClientUtility::ReleaseMailClient);
    EXPECT_FALSE(utility.isAttached());
    EXPECT_TRUE(utility.attachOrLaunch());
    EXPECT_TRUE(logged(log, "INFO", "attaching to existing outlook\n")) << log.all();
    EXPECT_EQ(starts().size(), 1u);
}

// The program runs on after the mail client it started ended: the ended
// copy is collected at once, not at the next request, and the next request
// starts a new one.
TEST_F(MailClientTest, AnEndedMailClientIsCollectedAtOnce)
{
    ::setenv("ZORBEL_MAIL_CLIENT", program.c_str(), 1);
    MailClientUtility utility(post);
    TLogCapture log("Zorbel.App.Outlook");
    ASSERT_TRUE(utility.attachOrLaunch());
    ASSERT_TRUE(waitUntil([&] { return startedPid(0) != 0; }));
    const pid_t first = startedPid(0);
    std::ofstream(folder + "/stop").close();
    EXPECT_TRUE(waitUntil([&] { return gone(first); })) << "state " << stateOf(first);
    EXPECT_TRUE(waitUntil([&] { return logged(log, "INFO", "the mail client ended with exit code 0"); }))
        << log.all();

    ASSERT_EQ(0, ::unlink((folder + "/stop").c_str()));
    EXPECT_TRUE(utility.attachOrLaunch());
    EXPECT_TRUE(waitUntil([&] { return starts().size() == 2; }));
}

// The watch waits for its one child only: a child the program (or a test)
// starts itself keeps its exit status, also while the mail client ends.
TEST_F(MailClientTest, OtherChildrenKeepTheirExitStatus)
{
    ::setenv("ZORBEL_MAIL_CLIENT", program.c_str(), 1);
    MailClientUtility utility(post);
    ASSERT_TRUE(utility.attachOrLaunch());
    ASSERT_TRUE(waitUntil([&] { return startedPid(0) != 0; }));
    std::string shell = "/bin/sh", flag = "-c", command = "exit 7";
    char* argv[] = {&shell[0], &flag[0], &command[0], nullptr};
    pid_t other = -1;
    ASSERT_EQ(0, ::posix_spawn(&other, argv[0], nullptr, nullptr, argv, environ));
    std::ofstream(folder + "/stop").close();
    EXPECT_TRUE(waitUntil([&] { return gone(startedPid(0)); }));
    int status = 0;
    ASSERT_EQ(other, ::waitpid(other, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(7, WEXITSTATUS(status));
}

// A desktop launcher leaves the program's input at its end, a terminal or a
// pipe keeps it open: the mail client reads neither.
TEST_F(MailClientTest, TheStartedMailClientsInputIsNotTheProgramsInput)
{
    ::setenv("ZORBEL_MAIL_CLIENT", program.c_str(), 1);
    int pipe[2];
    ASSERT_EQ(0, ::pipe(pipe));
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_EQ(STDIN_FILENO, ::dup2(pipe[0], STDIN_FILENO));
    MailClientUtility utility(post);
    const bool launched = utility.attachOrLaunch();
    ::dup2(saved, STDIN_FILENO);
    for (int fd : {saved, pipe[0], pipe[1]})
        ::close(fd);
    ASSERT_TRUE(launched);
    ASSERT_TRUE(waitUntil([&] { return lines("/inputs").size() == 1; }));
    EXPECT_EQ(lines("/inputs").at(0), "/dev/null");
}

TEST_F(MailClientTest, ARunningMailClientIsAttachedWithoutAStart)
{
    ::setenv("ZORBEL_MAIL_CLIENT", program.c_str(), 1);
    TNamedLock running(MailClientUtility::kMailClientLock);
    ASSERT_TRUE(running.tryAcquire());
    MailClientUtility utility(post);
    EXPECT_TRUE(utility.attachOrLaunch());
    EXPECT_TRUE(utility.isAttached());
    EXPECT_TRUE(starts().empty());
}

TEST_F(MailClientTest, WithoutAUsableSettingNothingStarts)
{
    struct Row
    {
        std::string setting;
        bool creationFails;
    };
    const std::vector<Row> rows = {
        {"", false},
        {"mailclient.sh", true},
        {folder + "/missing", true},
    };
    for (const Row& row : rows) {
        if (row.setting.empty())
            ::unsetenv("ZORBEL_MAIL_CLIENT");
        else
            ::setenv("ZORBEL_MAIL_CLIENT", row.setting.c_str(), 1);
        MailClientUtility utility(post);
        TLogCapture log("Zorbel.App.Outlook");
        EXPECT_FALSE(utility.attachOrLaunch()) << row.setting;
        EXPECT_FALSE(utility.isAttached()) << row.setting;
        EXPECT_TRUE(logged(log, "INFO", "error launching Outlok\n")) << row.setting << "\n" << log.all();
        EXPECT_EQ(logged(log, "ERROR", "exception when creating process\n"), row.creationFails) << row.setting;
    }
    EXPECT_TRUE(starts().empty());
}

}
