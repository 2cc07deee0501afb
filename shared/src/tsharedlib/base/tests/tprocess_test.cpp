/*
 * Runs real programs through TProcess and checks what run, start, wait and kill answer, and what a
 * started program sees of its arguments, folder and open-files limit. Scripts leave their findings
 * in a fresh temporary folder, and a test reads them only after wait, when the script has finished
 * writing.
 */
#include "base/tprocess.h"
#include "base/tests/testsupport.h"
#include "base/topenfiles.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(TProcess, MissingProgramFailsToStartAndWaitReportsIt)
{
    TLogCapture capture("Zorbel.RT.PROC");
    TProcess process("/nonexistent/zorbel-program");
    EXPECT_FALSE(process.run());
    EXPECT_FALSE(process.wait());
    EXPECT_TRUE(capture.contains("attempt to wait for a process /nonexistent/zorbel-program that has not been started.",
                                 "ERROR"));
}

TEST(TProcess, WaitAnswersWhetherTheExitCodeWasZero)
{
    struct Case { const char* script; bool success; };
    // $$ is the shell's own process id, so the last script dies of a signal and has no exit code
    // at all; wait answers false for that too.
    const Case cases[] = {{"exit 0", true}, {"exit 3", false}, {"kill -9 $$", false}};
    for (const Case& c : cases) {
        TProcess process("/bin/sh");
        ASSERT_TRUE(process.start({"-c", c.script}, ""));
        EXPECT_EQ(process.wait(), c.success) << c.script;
    }
}

TEST(TProcess, ArgumentsAreNotParsedByAShellAndTheFolderIsUsed)
{
    const std::string folder = makeTempFolder();
    // With -c, the word after the script becomes $0 and the next one $1, so "sh" is only a filler
    // before the argument under test.
    TProcess process("/bin/sh");
    // The second argument reaches the script as one word, semicolon and all.
    ASSERT_TRUE(process.start({"-c", "printf '%s' \"$1\" > out.txt", "sh", "a; touch injected"}, folder));
    EXPECT_TRUE(process.wait());
    EXPECT_EQ(fileText(folder + "/out.txt"), "a; touch injected");
    EXPECT_EQ(fileText(folder + "/injected"), "");
    removeFolder(folder);
}

TEST(TProcess, KillEndsARunningProgram)
{
    TProcess process("/bin/sleep");
    ASSERT_TRUE(process.start({"30"}, ""));
    process.kill();
    EXPECT_FALSE(process.isStarted());
    EXPECT_FALSE(process.wait());
}

// The program raised its open-files limit for itself; a program it starts
// gets the one it started with. In a child process, whose limits do not
// touch the test's own.
TEST(TProcess, AStartedProgramGetsTheOpenFilesLimitTheProcessStartedWith)
{
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    // The limit must have room to rise above 100, or the raised and the inherited value could not
    // be told apart.
    if (files.rlim_max <= 100 || files.rlim_max == RLIM_INFINITY)
        GTEST_SKIP() << "no hard limit above 100 to raise to";
    const std::string folder = makeTempFolder();
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit lowered = files;
        // Only the soft limit drops; the hard one stays, so raiseLimit has somewhere to go. ulimit
        // -Sn prints the soft limit, which must be 100 again in the started program.
        lowered.rlim_cur = 100;
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0 || !TOpenFiles::raiseLimit())
            ::_exit(1);
        TProcess process("/bin/sh");
        ::_exit(process.start({"-c", "ulimit -Sn > files.txt"}, folder) && process.wait() ? 0 : 2);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    // The child leaves by _exit, which skips the exit handlers copied from the test process. Code
    // 1 means the limits could not be prepared, 2 that the program failed.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fileText(folder + "/files.txt"), "100\n");
    removeFolder(folder);
}
