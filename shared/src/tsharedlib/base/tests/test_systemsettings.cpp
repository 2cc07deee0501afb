/*
 * Tests the settings that depend on the process's surroundings: data folder, interface time stamp,
 * proxy and UUIDs. Several tests change state shared by the whole process, such as environment
 * variables and the configured proxy. The working-directory test puts back the variables it
 * removed, and the proxy test ends by clearing the configured proxy.
 */
#include "tdatafolderenvironment.h"
#include "base/tsystemsettings.h"
#include "base/tuitimestamp.h"
#include "base/tuuid.h"
#include "platform/tappdatafolder.h"
#include "platform/tsystemproxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

TEST(SystemSettings, dataFolderAndTimestampDirectoryUnderTheAppDataFolder)
{
    EXPECT_EQ(testDataRoot() + "/Zorbel", TSystemSettings::getInstance().getDataFolder());
    const std::string directory = getUITimestampFilePath();
    EXPECT_EQ(testDataRoot() + "/Zorbel/tdata/", directory);
    struct stat info;
    ASSERT_EQ(0, ::stat(directory.c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(0700u, info.st_mode & 0777);
}

TEST(SystemSettings, workingDirectoryWhenNoAppDataFolderIsKnown)
{
    const std::string root = testDataRoot();
    const char* home = std::getenv("HOME");
    // Copied, because the pointer from getenv may no longer be valid once the environment changes.
    // The pointer itself is later used only to tell whether the variable was set.
    const std::string savedHome = home ? home : "";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    ::unsetenv(TAppDataFolder::kRootVariable);
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    char cwd[4096];
    ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
    // With all three variables gone, the data folder falls back to the working directory.
    EXPECT_EQ(cwd, TSystemSettings::getInstance().getDataFolder());
    EXPECT_EQ(cwd, TSystemSettings::getInstance().getCurrentDirectory());
    ::setenv(TAppDataFolder::kRootVariable, root.c_str(), 1);
    if (home)
        ::setenv("HOME", savedHome.c_str(), 1);
    if (xdg)
        ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
}

TEST(UITimestamp, scriptShowsTheStampInMilliseconds)
{
    // The stamp is in microseconds and the script drops the last three digits: 1234567890123456
    // becomes 1234567890123. The next stamp, ending in 999, shows that it is cut and not rounded,
    // since rounding would give 1234567890124.
    updateUITimestampFile(TTimestamp(1234567890123456));
    EXPECT_EQ("tmStMP('1234567890123');", writeUITimestampScript());
    // Two changes in the same millisecond give the same script.
    updateUITimestampFile(TTimestamp(1234567890123999));
    EXPECT_EQ("tmStMP('1234567890123');", writeUITimestampScript());
    updateUITimestampFile(TTimestamp(1234567890124000));
    EXPECT_EQ("tmStMP('1234567890124');", writeUITimestampScript());
}

TEST(SystemSettings, proxyAnswersOnlyWhenOneIsSet)
{
    // Proxy variables of the machine running the test could otherwise answer in place of the
    // configured value.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    std::string proxy = "unchanged";
    TSystemProxy::setConfigured("");
    EXPECT_FALSE(TSystemSettings::getInstance().getProxy(proxy));
    // When there is no proxy, the caller's string is left as it was.
    EXPECT_EQ("unchanged", proxy);
    TSystemProxy::setConfigured("http://proxy.example:3128");
    EXPECT_TRUE(TSystemSettings::getInstance().getProxy(proxy));
    EXPECT_EQ("http://proxy.example:3128", proxy);
    TSystemProxy::setConfigured("");
}

TEST(Uuid, everyUuidIsNewAndInTheStandardForm)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string text = TUuid().toString();
        // 32 hexadecimal digits and 4 hyphens, in groups of 8, 4, 4, 4 and 12, which puts the
        // hyphens at 8, 13, 18 and 23.
        ASSERT_EQ(36u, text.size());
        for (size_t at : {8u, 13u, 18u, 23u})
            EXPECT_EQ('-', text[at]) << text;
        EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789abcdef-")) << text;
        // insert reports false for a value already in the set, so a repeated UUID fails here.
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}
