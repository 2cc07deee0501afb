#include "base/tprocess.h"
#include "base/tests/testsupport.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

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
