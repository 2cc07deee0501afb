#include "platform/tappdatafolder.h"
#include "platform/tconnectionstate.h"
#include "platform/tsystemproxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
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

    // Below: a folder others may write anywhere under it is found.
    const std::string tree = folder + "/tree";
    ASSERT_EQ(0, ::mkdir(tree.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((tree + "/a").c_str(), 0700));
    ASSERT_EQ(0, ::close(::open((tree + "/a/file").c_str(), O_CREAT | O_WRONLY, 0600)));
    EXPECT_TRUE(TAppDataFolder::isPrivate(tree, true, problem)) << problem;
    ASSERT_EQ(0, ::mkdir((tree + "/a/b").c_str(), 0700));
    ASSERT_EQ(0, ::chmod((tree + "/a/b").c_str(), 0777));
    EXPECT_TRUE(TAppDataFolder::isPrivate(tree, false, problem)) << problem;
    EXPECT_FALSE(TAppDataFolder::isPrivate(tree, true, problem));
    EXPECT_EQ(tree + "/a/b can be written by other users", problem);
    ASSERT_EQ(0, ::chmod((tree + "/a/b").c_str(), 0700));

    // Below: no link, to a folder, a file or nowhere; nothing of another user's.
    const std::pair<std::string, std::string> links[] = {
        {folder + "/everyone", tree + "/a/tofolder"},
        {tree + "/a/file", tree + "/a/b/tofile"},
        {folder + "/nowhere", tree + "/dangling"},
    };
    for (const auto& link : links) {
        ASSERT_EQ(0, ::symlink(link.first.c_str(), link.second.c_str()));
        EXPECT_FALSE(TAppDataFolder::isPrivate(tree, true, problem)) << link.second;
        EXPECT_EQ(link.second + " is a link", problem);
        ASSERT_EQ(0, ::unlink(link.second.c_str()));
    }
    EXPECT_TRUE(TAppDataFolder::isPrivate(tree, true, problem)) << problem;
    if (root) {
        ASSERT_EQ(0, ::chown((tree + "/a/file").c_str(), 54321, 54321));
        EXPECT_FALSE(TAppDataFolder::isPrivate(tree, true, problem));
        EXPECT_EQ(tree + "/a/file belongs to another user", problem);
    }
    // A link to a folder is followed at the top: the folder it names counts.
    ASSERT_EQ(0, ::symlink((folder + "/everyone").c_str(), (folder + "/toeveryone").c_str()));
    EXPECT_FALSE(TAppDataFolder::isPrivate(folder + "/toeveryone", false, problem));

    std::filesystem::remove_all(folder);
}

// As ssh checks a home folder: no other user may move or swap the data folder
// through a folder above it.
TEST(AppDataFolder, theFoldersAboveTheDataFolderAreTheUsersOrRootsAndOnlyStickyOnesMayBeWrittenByOthers)
{
    const std::string folder = temporaryFolder();
    ASSERT_FALSE(folder.empty());
    const bool root = ::geteuid() == 0;
    struct Case
    {
        const char* name;
        // The folder above the data folder: its mode and owner (-1: left; only root can).
        unsigned mode;
        long uid;
        // Whether the data folder is there.
        bool made;
        const char* problem;
    };
    const Case cases[] = {
        {"own", 0700, -1, true, ""},
        {"ownmissing", 0755, -1, false, ""},
        {"sticky", 01777, -1, true, ""},
        {"stickymissing", 01777, -1, false, ""},
        {"everyone", 0777, -1, true, "can be written by other users"},
        {"otheruser", 0700, 54321, true, "belongs to another user"},
        {"otheruserseveryone", 0777, 54321, false, "belongs to another user"},
        {"root", 0755, 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.uid > 0 && !root)
            continue;
        const std::string above = folder + "/" + c.name;
        const std::string data = above + "/data";
        ASSERT_EQ(0, ::mkdir(above.c_str(), 0700));
        if (c.made) {
            ASSERT_EQ(0, ::mkdir(data.c_str(), 0700));
        }
        ASSERT_EQ(0, ::chmod(above.c_str(), c.mode));
        if (c.uid >= 0) {
            ASSERT_EQ(0, ::chown(above.c_str(), static_cast<uid_t>(c.uid), static_cast<gid_t>(-1)));
        }
        std::string problem;
        EXPECT_EQ(std::string(c.problem).empty(), TAppDataFolder::hasSafeParents(data, problem)) << problem;
        if (*c.problem) {
            EXPECT_EQ(data + " lies in " + above + ", which " + c.problem, problem);
        }
        // Deeper missing folders change nothing.
        EXPECT_EQ(std::string(c.problem).empty(), TAppDataFolder::hasSafeParents(data + "/x/y", problem));
    }

    // Through a link: the folders above where it leads count too.
    const std::string shared = folder + "/everyone";
    ASSERT_EQ(0, ::mkdir((shared + "/real").c_str(), 0700));
    ASSERT_EQ(0, ::symlink((shared + "/real").c_str(), (folder + "/own/link").c_str()));
    std::string problem;
    EXPECT_FALSE(TAppDataFolder::hasSafeParents(folder + "/own/link", problem));
    EXPECT_EQ(folder + "/own/link lies in " + shared + ", which can be written by other users", problem);
    ASSERT_EQ(0, ::symlink(shared.c_str(), (folder + "/own/toeveryone").c_str()));
    EXPECT_FALSE(TAppDataFolder::hasSafeParents(folder + "/own/toeveryone/data", problem));
    std::filesystem::remove_all(folder);
}

// The crash folder: made as a folder of the user's, never taken as a link.
TEST(AppDataFolder, aPrivateFolderIsMadeOrFoundButNeverALinkOrAnotherUsers)
{
    const std::string folder = temporaryFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(TAppDataFolder::makePrivateFolder(folder + "/a/b/Crash"));
    struct stat info;
    ASSERT_EQ(0, ::lstat((folder + "/a/b/Crash").c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 07777);
    EXPECT_TRUE(TAppDataFolder::makePrivateFolder(folder + "/a/b/Crash"));
    ASSERT_EQ(0, ::mkdir((folder + "/elsewhere").c_str(), 0700));
    ASSERT_EQ(0, ::symlink((folder + "/elsewhere").c_str(), (folder + "/a/link").c_str()));
    EXPECT_FALSE(TAppDataFolder::makePrivateFolder(folder + "/a/link"));
    ASSERT_EQ(0, ::symlink((folder + "/nowhere").c_str(), (folder + "/a/dangling").c_str()));
    EXPECT_FALSE(TAppDataFolder::makePrivateFolder(folder + "/a/dangling"));
    EXPECT_NE(0, ::lstat((folder + "/nowhere").c_str(), &info)) << "made through the link";
    ASSERT_EQ(0, ::mkdir((folder + "/a/open").c_str(), 0700));
    ASSERT_EQ(0, ::chmod((folder + "/a/open").c_str(), 0777));
    EXPECT_FALSE(TAppDataFolder::makePrivateFolder(folder + "/a/open"));
    std::filesystem::remove_all(folder);
}
