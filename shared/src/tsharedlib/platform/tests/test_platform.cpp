#include "platform/tappdatafolder.h"
#include "platform/tconnectionstate.h"
#include "platform/tsystemproxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Sets the given variables (a null value unsets) and restores them all.
class EnvGuard
{
public:
    EnvGuard(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& value : values) {
            const char* old = std::getenv(value.first);
            _saved[value.first] = old ? std::make_pair(true, std::string(old)) : std::make_pair(false, std::string());
            if (value.second)
                ::setenv(value.first, value.second, 1);
            else
                ::unsetenv(value.first);
        }
    }
    ~EnvGuard()
    {
        for (const auto& saved : _saved) {
            if (saved.second.first)
                ::setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
            else
                ::unsetenv(saved.first.c_str());
        }
    }

private:
    std::map<std::string, std::pair<bool, std::string>> _saved;
};

const char* kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};

std::string temporaryFolder()
{
    char pattern[] = "/tmp/zorbel-platform-XXXXXX";
    return ::mkdtemp(pattern) ? pattern : "";
}
}

TEST(AppDataFolder, variablesInOrder)
{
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
        EnvGuard clear({{kProxyVariables[0], nullptr}, {kProxyVariables[1], nullptr}, {kProxyVariables[2], nullptr},
                        {kProxyVariables[3], nullptr}, {kProxyVariables[4], nullptr}, {kProxyVariables[5], nullptr}});
        for (const auto& variable : c.env)
            ::setenv(variable.first.c_str(), variable.second.c_str(), 1);
        TSystemProxy::setConfigured(c.setting);
        EXPECT_EQ(c.https, TSystemProxy::proxyFor("https"));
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
    EXPECT_EQ(TConnectionState::systemHasConnection(), TConnectionState::isConnected());
}

TEST(AppDataFolder, onlyAFolderOfTheUsersOwnThatNobodyElseMayWriteIsPrivate)
{
    const std::string folder = temporaryFolder();
    ASSERT_FALSE(folder.empty());
    const bool root = ::geteuid() == 0;
    struct Case
    {
        const char* name;
        unsigned mode;
        // Owner and group given to the folder (-1: left); only root can.
        long uid;
        long gid;
        const char* problem;
    };
    const Case cases[] = {
        {"own", 0700, -1, -1, ""},
        {"readable", 0755, -1, -1, ""},
        {"everyone", 0777, -1, -1, "can be written by other users"},
        {"sticky", 01777, -1, -1, "can be written by other users"},
        {"othersonly", 0702, -1, -1, "can be written by other users"},
        {"foreigngroup", 0770, -1, 54321, "can be written by its group"},
        {"foreigngroupreadonly", 0750, -1, 54321, ""},
        {"otheruser", 0700, 54321, -1, "belongs to another user"},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/" + c.name;
        ASSERT_EQ(0, ::mkdir(path.c_str(), 0700)) << c.name;
        if (c.uid >= 0 || c.gid >= 0) {
            if (!root)
                continue;
            ASSERT_EQ(0, ::chown(path.c_str(), static_cast<uid_t>(c.uid), static_cast<gid_t>(c.gid))) << c.name;
        }
        ASSERT_EQ(0, ::chmod(path.c_str(), c.mode)) << c.name;
        std::string problem;
        EXPECT_EQ(std::string(c.problem).empty(), TAppDataFolder::isPrivate(path, false, problem)) << c.name;
        EXPECT_EQ(std::string(c.problem).empty() ? "" : path + " " + c.problem, problem) << c.name;
    }
    std::string problem;
    EXPECT_TRUE(TAppDataFolder::isPrivate(folder + "/missing", true, problem)) << problem;

    // Below: a folder others may write anywhere under it is found; a link to
    // one is not followed.
    const std::string tree = folder + "/tree";
    ASSERT_EQ(0, ::mkdir(tree.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((tree + "/a").c_str(), 0700));
    ASSERT_EQ(0, ::symlink((folder + "/everyone").c_str(), (tree + "/a/link").c_str()));
    EXPECT_TRUE(TAppDataFolder::isPrivate(tree, true, problem)) << problem;
    ASSERT_EQ(0, ::mkdir((tree + "/a/b").c_str(), 0700));
    ASSERT_EQ(0, ::chmod((tree + "/a/b").c_str(), 0777));
    EXPECT_TRUE(TAppDataFolder::isPrivate(tree, false, problem)) << problem;
    EXPECT_FALSE(TAppDataFolder::isPrivate(tree, true, problem));
    EXPECT_EQ(tree + "/a/b can be written by other users", problem);
    // A link to a folder is followed at the top: the folder it names counts.
    ASSERT_EQ(0, ::symlink((folder + "/everyone").c_str(), (folder + "/toeveryone").c_str()));
    EXPECT_FALSE(TAppDataFolder::isPrivate(folder + "/toeveryone", false, problem));

    std::filesystem::remove_all(folder);
}
