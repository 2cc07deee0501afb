/*
 * Checks which source wins when the data folder, the proxy and the connection state are looked up:
 * an explicit setting, environment variables or the system. The first two run tables of cases
 * under EnvGuard. The proxy setting and the connection override are shared by the whole process,
 * so those tests end by setting them back to neutral.
 */
#include "platform/tappdatafolder.h"
#include "platform/tconnectionstate.h"
#include "platform/tsystemproxy.h"

#include "tenvguard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The proxy test picks these by index, 0 to 5, so a name added here needs an entry there too.
const char* kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};

// Gives an empty string on failure, which callers must check before building paths on it.
std::string temporaryFolder()
{
    char pattern[] = "/tmp/zorbel-platform-XXXXXX";
    return ::mkdtemp(pattern) ? pattern : "";
}
}

TEST(AppDataFolder, variablesInOrder)
{
    // The first absolute path wins: root variable, XDG_DATA_HOME, then HOME with "/.local/share"
    // added. Relative values are passed over, so the fourth row ends at "/h/me/.local/share". A
    // trailing slash is dropped, and with nothing set the result is empty.
    const struct { const char* root; const char* xdg; const char* home; const char* expected; } cases[] = {
        {"/r/root", "/x/data", "/h/me", "/r/root"},
        {nullptr, "/x/data/", "/h/me", "/x/data"},
        {nullptr, nullptr, "/h/me", "/h/me/.local/share"},
        {"relative", "also/relative", "/h/me", "/h/me/.local/share"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        EnvGuard env({{TAppDataFolder::kRootVariable, c.root}, {"XDG_DATA_HOME", c.xdg}, {"HOME", c.home}});
        EXPECT_EQ(c.expected, TAppDataFolder::localAppData(false));
    }
}

TEST(AppDataFolder, createdOwnerOnly)
{
    const std::string folder = temporaryFolder();
    ASSERT_FALSE(folder.empty());
    // Neither "a" nor "b" exists yet, so the call has to make both levels.
    const std::string root = folder + "/a/b";
    EnvGuard env({{TAppDataFolder::kRootVariable, root.c_str()}});
    ASSERT_EQ(root, TAppDataFolder::localAppData(true));
    struct stat info;
    ASSERT_EQ(0, ::stat(root.c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777);
    ::rmdir(root.c_str());
    ::rmdir((folder + "/a").c_str());
    ::rmdir(folder.c_str());
}

TEST(SystemProxy, settingThenEnvironment)
{
    struct Case {
        const char* setting;
        std::map<std::string, std::string> env;
        const char* https;
        const char* http;
        const char* system;
    };
    // A setting beats the environment for both schemes. Otherwise each scheme reads its own
    // variable: HTTPS_PROXY alone leaves http empty, while all_proxy serves both. The system proxy
    // equals the https answer in each row.
    const Case cases[] = {
        {"http://set:1", {{"https_proxy", "http://env:2"}}, "http://set:1", "http://set:1", "http://set:1"},
        {"", {{"https_proxy", "http://s:2"}, {"http_proxy", "http://p:3"}}, "http://s:2", "http://p:3", "http://s:2"},
        {"", {{"HTTPS_PROXY", "http://S:2"}}, "http://S:2", "", "http://S:2"},
        // HTTP_PROXY is never read (a CGI client may set it from a header).
        {"", {{"HTTP_PROXY", "http://bad:1"}, {"all_proxy", "socks5://a:4"}}, "socks5://a:4", "socks5://a:4",
         "socks5://a:4"},
        {"", {{"ALL_PROXY", "http://A:4"}}, "http://A:4", "http://A:4", "http://A:4"},
        {"", {}, "", "", ""},
    };
    for (const Case& c : cases) {
        // Clears all six first, so neither the machine's own proxies nor an earlier row's can leak
        // into this one.
        EnvGuard clear({{kProxyVariables[0], nullptr}, {kProxyVariables[1], nullptr}, {kProxyVariables[2], nullptr},
                        {kProxyVariables[3], nullptr}, {kProxyVariables[4], nullptr}, {kProxyVariables[5], nullptr}});
        for (const auto& variable : c.env)
            ::setenv(variable.first.c_str(), variable.second.c_str(), 1);
        TSystemProxy::setConfigured(c.setting);
        EXPECT_EQ(c.https, TSystemProxy::proxyFor("https"));
        // Capitals here show that the scheme is matched without regard to case.
        EXPECT_EQ(c.http, TSystemProxy::proxyFor("HTTP"));
        EXPECT_EQ(c.system, TSystemProxy::systemProxy());
    }
    TSystemProxy::setConfigured("");
}

TEST(ConnectionState, settingOverridesTheInterfaces)
{
    TConnectionState::setOverride(TConnectionState::AlwaysConnected);
    EXPECT_TRUE(TConnectionState::isConnected());
    TConnectionState::setOverride(TConnectionState::NeverConnected);
    EXPECT_FALSE(TConnectionState::isConnected());
    TConnectionState::setOverride(TConnectionState::FromSystem);
    // The true answer depends on the machine, so only agreement between the two calls can be
    // tested.
    EXPECT_EQ(TConnectionState::systemHasConnection(), TConnectionState::isConnected());
}
