/*
 * Lets child processes die and checks the error log they leave behind. The crash helpers run
 * inside EXPECT_EXIT, so the handlers and the crash folder are set only in the child, while the
 * parent reads the ERRORLOG.TXT left in the folder it made. Two short tests follow, on the crash
 * writer without a folder and on the late creation of a memory pool.
 */
#include "base/tfatalexceptionfilter.h"
#include "base/tmempool.h"
#include "log/tlogconfig.h"
#include "platform/tcrashwriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string tempFolder()
{
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array. On failure
    // the result is empty, which the callers assert against.
    char pattern[] = "/tmp/zorbel-crash-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void crashBySignal(const std::string& folder)
{
    TLogConfig::configureConsole();
    TFatalExceptionFilter::install();
    TFatalExceptionFilter::useCrashWriter(folder);
    std::raise(SIGSEGV);
}

void crashByUncaughtException(const std::string& folder)
{
    TLogConfig::configureConsole();
    TFatalExceptionFilter::install();
    TFatalExceptionFilter::useCrashWriter(folder);
    // The exception leaves a thread's function, where no caller can catch it, so std::terminate is
    // called. Thrown directly, it would meet googletest's own handling first.
    std::thread([] { throw std::logic_error("nobody catches this"); }).join();
}

using FatalExceptionFilterDeathTest = ::testing::Test;

TEST_F(FatalExceptionFilterDeathTest, SignalWritesTheErrorLogAndExits)
{
    std::string folder = tempFolder();
    ASSERT_FALSE(folder.empty());
    // A death by the raw signal would fail here: the child must exit normally with the writer's
    // code, and the text is sought in its stderr.
    EXPECT_EXIT(crashBySignal(folder), ::testing::ExitedWithCode(TCrashWriter::kExitCode), "fatal exception");
    std::string report = readAll(folder + "/ERRORLOG.TXT");
    EXPECT_NE(std::string::npos, report.find("failure: SIGSEGV")) << report;
    EXPECT_NE(std::string::npos, report.find("backtrace:")) << report;
    // rmdir removes only an empty folder, so the report goes first.
    std::remove((folder + "/ERRORLOG.TXT").c_str());
    rmdir(folder.c_str());
}

TEST_F(FatalExceptionFilterDeathTest, UncaughtExceptionWritesItsMessage)
{
    std::string folder = tempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EXIT(crashByUncaughtException(folder), ::testing::ExitedWithCode(TCrashWriter::kExitCode), "");
    std::string report = readAll(folder + "/ERRORLOG.TXT");
    EXPECT_NE(std::string::npos, report.find("what: nobody catches this")) << report;
    std::remove((folder + "/ERRORLOG.TXT").c_str());
    rmdir(folder.c_str());
}

TEST(TCrashWriter, WithoutAFolderReturnsZero)
{
    // The death tests set their folder in their children only, so this process still has none.
    EXPECT_EQ(0, TCrashWriter::write(SIGSEGV, "no folder set in this process"));
}

TEST(TMemPool, CreatesItsPoolOnlyWhenAsked)
{
    TMemPool unused("unused");
    EXPECT_FALSE(unused.isCreated());
    TMemPool used("used");
    apr_pool_t* pool = used.get();
    EXPECT_NE(nullptr, pool);
    // A second get() returns the same pool and makes no new one.
    EXPECT_EQ(pool, used.get());
}

} // namespace
