#include "platform/tappdatafolder.h"
#include "platform/tdataprotection.h"
#include "platform/tnamedlock.h"
#include "platform/tnamedpipe.h"
#include "platform/topenfolder.h"
#include "platform/tregistrystore.h"
#include "platform/tuserfolders.h"

#include "tenvguard.h"
#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using Store = TRegistryStore;

bool isEmptyFolder(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_empty(path, error) && !error;
}

std::string readAll(const std::string& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

std::string email()
{
    Store::Value value;
    return Store::readValue(Store::CurrentUser, "Software\\Zorbel\\Outlook", "EMail", value) ? value.data : "absent";
}

// What is put in place of a folder moved away while it was held open.
struct Swap
{
    const char* name;
    // Makes <at> anew; <folder> is a folder of the test's own to lead to.
    std::function<void(const std::string& at, const std::string& folder)> plant;
};

const Swap kSwaps[] = {
    {"a link to another folder",
     [](const std::string& at, const std::string& folder) {
         ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
         ASSERT_EQ(0, ::symlink(folder.c_str(), at.c_str()));
     }},
    {"another folder of the user's",
     [](const std::string& at, const std::string&) { ASSERT_EQ(0, ::mkdir(at.c_str(), 0700)); }},
    {"a dangling link", [](const std::string& at, const std::string& folder) {
         ASSERT_EQ(0, ::symlink((folder + "/nowhere").c_str(), at.c_str()));
     }},
};

class HeldFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempFolder();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { removeFolder(folder); }

    std::string folder;
};
}

// Once held, a folder is kept while it is asked for at the same place,
// whatever is put at its path; only one removed (not moved) is opened anew.
TEST_F(HeldFolders, AKeptFolderStaysTheOneFirstOpenedUntilItIsRemoved)
{
    TOpenFolder::Kept kept;
    std::string problem;
    EXPECT_EQ(nullptr, kept.get(folder, "held", false, problem));
    EXPECT_EQ("", problem) << "a missing folder is no refusal";
    const std::shared_ptr<TOpenFolder> first = kept.get(folder, "held", true, problem);
    ASSERT_NE(nullptr, first) << problem;
    ASSERT_EQ(0, ::rename((folder + "/held").c_str(), (folder + "/moved").c_str()));
    ASSERT_EQ(0, ::symlink((folder + "/elsewhere").c_str(), (folder + "/held").c_str()));
    EXPECT_EQ(first, kept.get(folder, "held", true, problem));
    ASSERT_EQ(0, ::close(::openat(first->descriptor(), "file", O_CREAT | O_WRONLY | O_CLOEXEC, 0600)));
    EXPECT_TRUE(std::filesystem::exists(folder + "/moved/file"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/elsewhere"));

    // Another place is opened for itself, and its own refusal told.
    ASSERT_EQ(0, ::mkdir((folder + "/open").c_str(), 0777));
    ASSERT_EQ(0, ::chmod((folder + "/open").c_str(), 0777));
    EXPECT_EQ(nullptr, kept.get(folder, "open", true, problem));
    EXPECT_EQ(folder + "/open can be written by other users", problem);

    // Removed by the user: its place is opened anew, with every check.
    ASSERT_EQ(0, ::unlink((folder + "/moved/file").c_str()));
    ASSERT_EQ(0, ::rmdir((folder + "/moved").c_str()));
    EXPECT_EQ(nullptr, kept.get(folder, "held", true, problem));
    EXPECT_EQ(folder + "/held is a link", problem);
    ASSERT_EQ(0, ::unlink((folder + "/held").c_str()));
    const std::shared_ptr<TOpenFolder> again = kept.get(folder, "held", true, problem);
    ASSERT_NE(nullptr, again) << problem;
    EXPECT_NE(first, again);
}

// The settings store and its key after their first use: the settings folder
// renamed away and something else put at its path changes nothing. Reads and
// writes of the store and the key go to the folder first opened; the path is
// never looked at again (a look would refuse the link, or read the other).
TEST_F(HeldFolders, TheSettingsStoreAndItsKeyStayInTheFolderFirstOpened)
{
    for (const Swap& swap : kSwaps) {
        SCOPED_TRACE(swap.name);
        const std::string root = folder + "/" + std::to_string(&swap - kSwaps);
        ASSERT_EQ(0, ::mkdir(root.c_str(), 0700));
        EnvGuard env({{TDataProtection::kRootVariable, root.c_str()}, {Store::kMachineVariable, nullptr}});
        const std::string settings = root + "/zorbel";
        ASSERT_TRUE(Store::createKey(Store::CurrentUser, "Software\\Zorbel\\Outlook"));
        ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel\\Outlook", "EMail",
                                      Store::text("ann@example.com")));
        const std::string sealed = TDataProtection::protect("pw 1");
        ASSERT_TRUE(TDataProtection::isProtected(sealed));

        ASSERT_EQ(0, ::rename(settings.c_str(), (root + "/moved").c_str()));
        swap.plant(settings, root + "/theirs");

        EXPECT_EQ("ann@example.com", email());
        std::string clear;
        EXPECT_TRUE(TDataProtection::unprotect(sealed, clear));
        EXPECT_EQ("pw 1", clear);
        ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel\\Outlook", "EMail",
                                      Store::text("bob@example.com")));
        EXPECT_TRUE(TDataProtection::unprotect(TDataProtection::protect("pw 2"), clear));
        EXPECT_EQ("pw 2", clear);
        EXPECT_NE(std::string::npos, readAll(root + "/moved/user.reg").find("bob@example.com"));
        EXPECT_TRUE(std::filesystem::exists(root + "/moved/data.key"));
        struct stat info;
        if (::stat(settings.c_str(), &info) == 0) {
            EXPECT_TRUE(isEmptyFolder(settings)) << "written into the folder put in its place";
        }
        EXPECT_FALSE(std::filesystem::exists(root + "/theirs/user.reg"));
    }
}

// The runtime folder after its first use: a pipe made before the swap is
// still met, new pipes and the presence lock are made in the folder first
// opened, and nothing is made in what was put in its place.
TEST_F(HeldFolders, PipesAndThePresenceLockStayInTheRuntimeFolderFirstOpened)
{
    for (const Swap& swap : kSwaps) {
        SCOPED_TRACE(swap.name);
        const std::string root = folder + "/" + std::to_string(&swap - kSwaps);
        ASSERT_EQ(0, ::mkdir(root.c_str(), 0700));
        EnvGuard env({{"XDG_RUNTIME_DIR", root.c_str()}});
        const std::string runtime = root + "/zorbel";
        TNamedPipe before;
        ASSERT_TRUE(before.create("before"));

        ASSERT_EQ(0, ::rename(runtime.c_str(), (root + "/moved").c_str()));
        swap.plant(runtime, root + "/theirs");

        TNamedPipe client;
        ASSERT_EQ(TNamedPipe::Opened, client.open("before"));
        ASSERT_EQ(1, before.waitForClient(5000000));
        TNamedPipe after;
        ASSERT_TRUE(after.create("after"));
        TNamedLock lock("presence");
        ASSERT_TRUE(lock.tryAcquire());
        EXPECT_TRUE(TNamedLock::isHeld("presence"));
        for (const char* name : {"before", "after", "presence.lock"}) {
            EXPECT_TRUE(std::filesystem::exists(root + "/moved/" + name)) << name;
        }
        struct stat info;
        if (::stat(runtime.c_str(), &info) == 0) {
            EXPECT_TRUE(isEmptyFolder(runtime)) << "made in the folder put in its place";
        }
        after.disconnect();
        EXPECT_FALSE(std::filesystem::exists(root + "/moved/after")) << "the pipe is removed where it was made";
    }
}

// A refusal judges the folders as they are held: what is put at a held
// folder's path after its first use is not looked at (a look there would
// refuse it), and what is planted in the held folder is found, named by where
// the folder was opened.
TEST_F(HeldFolders, TheRefusalJudgesTheFolderHeldNotWhatStandsAtItsPathNow)
{
    const std::string run = folder + "/run";
    const std::string runtime = run + "/zorbel";
    ASSERT_EQ(0, ::mkdir(run.c_str(), 0700));
    EnvGuard env({{"XDG_RUNTIME_DIR", run.c_str()},
                  {TDataProtection::kRootVariable, (folder + "/cfg").c_str()},
                  {TAppDataFolder::kRootVariable, (folder + "/data").c_str()}});
    TNamedPipe pipe;
    ASSERT_TRUE(pipe.create("held"));
    TUserFolders::Refusal refusal;
    ASSERT_FALSE(TUserFolders::refused(refusal)) << refusal.problem;

    ASSERT_EQ(0, ::rename(runtime.c_str(), (run + "/moved").c_str()));
    ASSERT_EQ(0, ::mkdir(runtime.c_str(), 0700));
    ASSERT_EQ(0, ::chmod(runtime.c_str(), 0777));
    ASSERT_EQ(0, ::symlink(folder.c_str(), (runtime + "/planted").c_str()));
    EXPECT_FALSE(TUserFolders::refused(refusal)) << "judged by its path: " << refusal.problem;

    ASSERT_EQ(0, ::symlink(folder.c_str(), (run + "/moved/link").c_str()));
    ASSERT_TRUE(TUserFolders::refused(refusal));
    EXPECT_EQ(TUserFolders::RuntimeFolder, refusal.kind);
    EXPECT_EQ(runtime + "/link is a link", refusal.problem);
}
