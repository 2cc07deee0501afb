/*
 * Exercises the plain logger through real files, and the performance timer through a log capture.
 * The plain logger's tests share one process-wide tree and one output, so the suite opens the log
 * once at level 3 and each test that reads output first redirects it to a file of its own. Node
 * levels outlive a test, which is why some tests put them back. The behaviour before
 * initialisation needs a separate process, because nothing resets the initialised flag.
 */
#include "log/loggernode.h"
#include "log/p2plog.h"
#include "log/performancetimer.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {
std::string makeTempFolder()
{
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters in
    // place.
    char folder[] = "/tmp/zorbel-log-XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    return folder;
}

std::string readFile(const std::string& path)
{
    // Finds complete lines although the logger still has the file open, because writeLogLine
    // flushes after each one.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The plain logger is process-wide: every test of it shares one log file,
// opened once with level 3 (a second open with another level must not change it).
class PlainLoggerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = makeTempFolder();
        openLogFile(3, folder + "/first.log");
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + folder).c_str()); }

    // Directs output to a fresh file and answers its path.
    std::string freshFile(const std::string& name)
    {
        const std::string path = folder + "/" + name;
        // The 1 has no effect: SetUpTestSuite already initialised at level 3, so this call just
        // switches the file.
        openLogFile(1, path);
        return path;
    }
    static std::string folder;
};
std::string PlainLoggerTest::folder;
}

TEST_F(PlainLoggerTest, InitialisingTwiceKeepsTheFirstLevel)
{
    EXPECT_EQ(getRootLogger()->getLevel(), 3);
    // Both this call and the openLogFile inside freshFile ask for level 1, and neither may lower
    // the root from 3.
    initLogging(1);
    freshFile("second.log");
    EXPECT_EQ(getRootLogger()->getLevel(), 3);
}

TEST_F(PlainLoggerTest, LevelsAndEnabledFlagFilterMessages)
{
    LoggerNodePtr node = getNamedLogger("LevelFilter");
    // Not recursive and set on this node alone, so the other tests keep their levels.
    node->setLevel(2, false);
    struct Case { int level; bool written; };
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {5, true}};
    // The threshold itself passes: with the node at 2, level 1 is dropped and level 2 is written.
    for (const Case& c : cases)
        EXPECT_EQ(node->isEnabledFor(c.level), c.written) << c.level;

    const std::string path = freshFile("filter.log");
    node->log(1, "dropped-debug");
    node->log(2, "kept-normal");
    node->setEnabled(false, false);
    // Level 5 would pass the threshold, so the enabled flag alone is what drops this line.
    node->log(5, "dropped-disabled");
    // The node stays in the tree after the test, so it is switched on again for a repeated run.
    node->setEnabled(true, false);
    const std::string text = readFile(path);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("kept-normal"), std::string::npos);
}

TEST_F(PlainLoggerTest, ChildrenInheritTheLevelOfTheirParentAtCreation)
{
    // Fresh names on every run of the test in one process.
    static int run = 0;
    const std::string suffix = std::to_string(++run);
    EXPECT_EQ(getNamedLogger("CreatedAfterInit" + suffix)->getLevel(), 3);
    LoggerNodePtr parent = getNamedLogger("Parent" + suffix);
    // Changes the parent alone, before "Child" exists, so the 1 expected next can only have been
    // copied at creation.
    parent->setLevel(1, false);
    EXPECT_EQ(parent->getChild("Child")->getLevel(), 1);
    // The recursive form also reaches existing nodes two steps down: "Child" goes from 1 to 4.
    getRootLogger()->setLevel(4, true);
    EXPECT_EQ(parent->getChild("Child")->getLevel(), 4);
    EXPECT_EQ(getNamedLogger("CreatedAfterInit" + suffix)->getLevel(), 4);
    // Back to the suite's level for the whole tree; InitialisingTwiceKeepsTheFirstLevel expects 3
    // at the root.
    getRootLogger()->setLevel(3, true);
}

TEST_F(PlainLoggerTest, GenericLoggerWritesTheLineFormat)
{
    LoggerNodePtr first = getGenericLogger("TLOG");
    EXPECT_EQ(first, getGenericLogger("TLOG"));
    EXPECT_EQ(first->getName(), "root.GenericLogger.TLOG");

    const std::string path = freshFile("format.log");
    first->log(2 + 1, "text");
    // An empty message still gives a line: the measured length is 0, the buffer holds just the
    // NUL, and the line ends in the space after the node name.
    LoggerNode::logf(first, 4, "%s", "");
    first->logf(3, "number %d of %s", 7, "seven");
    const std::string text = readFile(path);
    // The dot does not match a newline here, so each part stays within its line, and regex_match
    // has to cover the whole file, so a fourth line would fail the test.
    const std::regex line(
        R"(\w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} GMT \[\d+\] \[WARNING\] \[root\.GenericLogger\.TLOG\] text\n)"
        R"(.* \[ERROR\] \[root\.GenericLogger\.TLOG\] \n)"
        R"(.* \[WARNING\] \[root\.GenericLogger\.TLOG\] number 7 of seven\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(PlainLoggerTest, TlogWritesPrefixAndFormattedTextToItsNode)
{
    // Lets level 3 through and stops level 1, so just the first TLOG call may leave a line.
    getGenericLogger("TLOG")->setLevel(2, false);
    const std::string path = freshFile("tlog.log");
    TLOG("Peer", 3, "port %d of %s", 8080, "host");
    TLOG("Peer", 1, "%s", "below the level");
    const std::string text = readFile(path);
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(.* \[WARNING\] \[root\.GenericLogger\.TLOG\] Peer port 8080 of host\n)")))
        << text;
}

TEST_F(PlainLoggerTest, LevelAboveTheMaximumIsABrokenInvariant)
{
    TLogCapture capture("Zorbel.PlainLogger");
    // Called directly, with 6, the first number past the names. The capture is on the log4cxx
    // logger that receives the assertion, and the expected text ends in the space that
    // loggedAssert puts after the condition.
    EXPECT_THROW(writeLogLine("root", MAX_LOG_LEVEL + 1, "x"), std::runtime_error);
    EXPECT_TRUE(capture.contains("Assertion failed: logLevel<=MAX_LOG_LEVEL ", "FATAL")) << capture.all();
    // Has to go straight to writeLogLine: a node at level 0 or above would filter out -1 before
    // the check.
    EXPECT_THROW(writeLogLine("root", -1, "x"), std::runtime_error);
}

TEST_F(PlainLoggerTest, LinesAreWrittenUnderTheLoggerMutex)
{
    EXPECT_EQ(getLoggerMutex()->name(), "LoggerMutex");
    EXPECT_EQ(getLoggerMutex(), getLoggerMutex());
    const std::string path = freshFile("held.log");
    // Recursive: a line written while the caller holds the lock itself.
    TSMutex::ScopedLock hold(getLoggerMutex());
    // The lock is taken three times on this thread: here, in log and in writeLogLine. Without a
    // recursive mutex the test would hang.
    getNamedLogger("Held")->log(4, "under the lock");
    EXPECT_NE(readFile(path).find("[root.Held] under the lock\n"), std::string::npos);
}

// Alone in a fresh process of its own: every other test opens the log first.
TEST(PlainLoggerBeforeInit, ALineBeforeInitialisingIsABrokenInvariant)
{
    // The threadsafe style starts the test program anew for the child, so the initialised flag is
    // false there whatever ran in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TLogCapture capture("Zorbel.PlainLogger");
            bool thrown = false;
            try {
                // The root starts at level 0, so 5 passes the filter and reaches the check in
                // writeLogLine. The child exits with 0 only if that check both threw and logged.
                getNamedLogger("Early")->log(5, "too early");
            } catch (const std::runtime_error&) {
                thrown = true;
            }
            std::_Exit(thrown && capture.contains("Assertion failed: _inited ", "FATAL") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PerformanceTimer, InertUntilInitThenLogsOnTheAreaLogger)
{
    TLogCapture capture("Zorbel.Performance");
    // A local timer, because the shared one could have been initialised elsewhere in the process.
    PerformanceTimer timer;
    timer.log("DB", "before init");
    timer.log("before init");
    // Covers both overloads: before init the logger pointer is unset, and the enabled flag keeps
    // log from using it.
    EXPECT_TRUE(capture.lines().empty());

    timer.init();
    timer.log("DB", "query took 3 ms");
    timer.log("plain");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].logger, "Zorbel.Performance.DB");
    EXPECT_EQ(lines[0].level, "INFO");
    EXPECT_EQ(lines[0].text, "query took 3 ms");
    EXPECT_EQ(lines[1].logger, "Zorbel.Performance");
    EXPECT_EQ(&getPerformanceTimers(), &getPerformanceTimers());
}
