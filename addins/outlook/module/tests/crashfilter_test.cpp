// The library's fault handler, in child processes that load it and fault.
#include "platform/tappdatafolder.h"
#include "platform/tdynamiclibrary.h"

#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Exported by the test program, so that a backtrace names it. It really
// faults, also in sanitizer builds, whose checks would stop it first.
extern "C" __attribute__((noinline, visibility("default"), no_sanitize("address", "undefined"))) void
wexmarTestFaultingFunction()
{
    // With the pointer and its target both volatile, the compiler may neither foresee the null nor
    // drop the store.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// Recurses until the stack runs out; the frame's buffer keeps the compiler
// from turning it into a loop.
extern "C" __attribute__((noinline, visibility("default"), no_sanitize("address", "undefined"))) int
wexmarTestOverflowingFunction(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    // Gives the recursion a formal end. Starting at 1, the stack runs out long before the depth
    // could turn negative.
    if (depth < 0)
        return 0;
    return wexmarTestOverflowingFunction(depth + 1) + frame[0];
}

namespace {

// The point to which previousHandler jumps; sigsetjmp must have filled it before a fault.
sigjmp_buf g_resume;
// Of the type that a signal handler may write while the interrupted code reads it later.
volatile sig_atomic_t g_previousCalls = 0;

// The handler a process had before the library: it counts and carries on.
void previousHandler(int, siginfo_t*, void*)
{
    ++g_previousCalls;
    // Returning instead would run the faulting store again and fault without end.
    siglongjmp(g_resume, 1);
}

void installPrevious()
{
    struct sigaction action {};
    action.sa_sigaction = &previousHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
}

// A null new action makes sigaction only report the current one, so tests can compare handlers
// before and after loading.
void* currentHandler()
{
    struct sigaction now {};
    sigaction(SIGSEGV, nullptr, &now);
    return reinterpret_cast<void*>(now.sa_sigaction);
}

// A missing file reads as "", so the checks on its content fail rather than the reading.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts without overlap: "aa" occurs twice in "aaaa". The searched text must not be empty, or the
// position would not advance.
int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

mode_t modeOf(const std::string& path)
{
    struct stat info;
    // 07777 cannot result from the mask 0777, so a missing file matches no expected mode.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 07777;
}

// Gives each test its own data root through the environment, which the child processes inherit.
// The parent then reads the files that the child left behind.
class CrashFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::testing::FLAGS_gtest_death_test_style = "fast";
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        ::setenv(TAppDataFolder::kRootVariable, root.c_str(), 1);
        // The library names its log after the running program, so this path has to follow the test
        // program's name.
        logPath = root + "/Zorbel/wexmar_module_tests.log";
        dumpPath = root + "/Zorbel/crash.dmp";
    }
    void TearDown() override
    {
        ::unsetenv(TAppDataFolder::kRootVariable);
        ::unsetenv("ZORBEL_ADDIN_CRASH_DUMP");
        removeFolder(root);
    }
    std::string root, logPath, dumpPath;
};

// Two faults in one process: both must reach the handler installed before the library, but only
// the first may be logged.
TEST_F(CrashFilterTest, TheFirstFaultIsLoggedOnceAndThePreviousHandlerStillRuns)
{
    // The child's exit code carries the number of calls, so 2 shows that both faults were chained.
    // sigsetjmp returns 0 at first and 1 after the jump, which ends that round. Its second
    // argument saves the signal mask; without it SIGSEGV would stay blocked after the jump and the
    // second fault would kill the child.
    EXPECT_EXIT(
        {
            installPrevious();
            TDynamicLibrary library(WEXMAR_LIBRARY);
            if (!library.load())
                std::_Exit(100);
            for (int i = 0; i < 2; ++i)
                if (sigsetjmp(g_resume, 1) == 0)
                    wexmarTestFaultingFunction();
            std::_Exit(g_previousCalls);
        },
        ::testing::ExitedWithCode(2), "");
    const std::string log = readFile(logPath);
    // SIGSEGV has number 11 on Linux.
    EXPECT_EQ(1, occurrences(log, "fatal signal 11")) << log;
    EXPECT_NE(std::string::npos, log.find("wexmarTestFaultingFunction")) << log;
    EXPECT_EQ(0600u, modeOf(logPath));
    EXPECT_EQ(0700u, modeOf(root + "/Zorbel"));
    // The dump variable is not set in this test, so no dump may appear.
    EXPECT_NE(0, ::access(dumpPath.c_str(), F_OK));
}

TEST_F(CrashFilterTest, ADumpIsWrittenOnlyWithItsSettingAndTheDefaultActionEndsTheProcess)
{
    ::setenv("ZORBEL_ADDIN_CRASH_DUMP", "1", 1);
    // With the default action as predecessor, the handler must still let the signal end the child.
    // Exit code 0 would mean that the process lived on after the fault.
    EXPECT_EXIT(
        {
            // No handler before the library's (a sanitizer may have put one).
            std::signal(SIGSEGV, SIG_DFL);
            TDynamicLibrary library(WEXMAR_LIBRARY);
            if (!library.load())
                std::_Exit(100);
            wexmarTestFaultingFunction();
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(std::string::npos, readFile(logPath).find("wexmarTestFaultingFunction"));
    const std::string dump = readFile(dumpPath);
    // Position 0 means that the header opens the file.
    EXPECT_EQ(0u, dump.find("fatal signal 11")) << dump;
    // The library is mapped at the time of the fault, so the copied memory map has to list it.
    EXPECT_NE(std::string::npos, dump.find("Wexmar.so"));
    EXPECT_EQ(0600u, modeOf(dumpPath));
}

TEST_F(CrashFilterTest, AStackOverflowOnTheLoadingThreadIsLogged)
{
    // The normal stack is used up at the fault, so a log can only come from a handler running on
    // the alternate stack. Codes 101 and 102 would mean that the recursion returned; using its
    // result also keeps the call from being dropped.
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, SIG_DFL);
            TDynamicLibrary library(WEXMAR_LIBRARY);
            if (!library.load())
                std::_Exit(100);
            std::_Exit(wexmarTestOverflowingFunction(1) == 0 ? 101 : 102);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string log = readFile(logPath);
    EXPECT_EQ(1, occurrences(log, "fatal signal 11")) << log;
    EXPECT_NE(std::string::npos, log.find("wexmarTestOverflowingFunction")) << log;
}

// Loading must change both the handler and the signal stack, and unloading must put both back.
TEST_F(CrashFilterTest, UnloadingTheLibraryPutsThePreviousHandlerBack)
{
    // The exit code names the step that failed: 100 loading, 101 handler not replaced, 104 no
    // stack of the library's own, 102 library still mapped, 105 earlier stack not back, 103
    // earlier handler not back. The earlier stack may be absent or already set, so the last
    // comparison covers both cases.
    EXPECT_EXIT(
        {
            installPrevious();
            void* before = currentHandler();
            stack_t stackBefore{};
            stack_t stackLoaded{};
            stack_t stackAfter{};
            sigaltstack(nullptr, &stackBefore);
            TDynamicLibrary library(WEXMAR_LIBRARY);
            if (!library.load())
                std::_Exit(100);
            if (currentHandler() == before)
                std::_Exit(101);
            sigaltstack(nullptr, &stackLoaded);
            if ((stackLoaded.ss_flags & SS_DISABLE) || stackLoaded.ss_sp == stackBefore.ss_sp)
                std::_Exit(104);
            if (!library.unload() || TDynamicLibrary::isMapped(library.getPath()))
                std::_Exit(102);
            // The library's stack is no longer registered; the one before is back.
            sigaltstack(nullptr, &stackAfter);
            if ((stackAfter.ss_flags & SS_DISABLE) != (stackBefore.ss_flags & SS_DISABLE) ||
                (!(stackBefore.ss_flags & SS_DISABLE) && stackAfter.ss_sp != stackBefore.ss_sp))
                std::_Exit(105);
            std::_Exit(currentHandler() == before ? 0 : 103);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CrashFilterTest, WithoutAProductFolderNothingIsInstalled)
{
    // Removing both variables and making HOME relative leaves no place for the product folder. The
    // library must load all the same (100 otherwise) and leave the earlier handler alone. The
    // environment is changed only in the child, so later tests are not affected.
    EXPECT_EXIT(
        {
            ::unsetenv(TAppDataFolder::kRootVariable);
            ::unsetenv("XDG_DATA_HOME");
            ::setenv("HOME", "relative", 1);
            installPrevious();
            void* before = currentHandler();
            TDynamicLibrary library(WEXMAR_LIBRARY);
            if (!library.load())
                std::_Exit(100);
            std::_Exit(currentHandler() == before ? 0 : 101);
        },
        ::testing::ExitedWithCode(0), "");
}

}
