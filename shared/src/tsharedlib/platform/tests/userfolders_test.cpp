#include "platform/tdataprotection.h"
#include "platform/tnamedlock.h"
#include "platform/tnamedpipe.h"
#include "platform/tregistrystore.h"
#include "platform/tuserfolders.h"

#include "tenvguard.h"
#include "totheruser.h"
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

const long kOtherUid = 54321;

// What stands at a name before the program looks.
enum class Entry { Nothing, LinkToTarget, OwnOpenFolder, OtherUsersFolder };

struct Row
{
    const char* name;
    // The folder named by the variable: its mode and owner (-1: left; only root can).
    unsigned mode;
    long uid;
    // At the program's name in it ("zorbel").
    Entry entry;
    // "" accepted; else the problem, after "<folder> lies in <variable's folder>, which "
    // when above is set, else after "<folder> ".
    bool above;
    const char* problem;
};

// Rows whose folders are given to root or another user: only root can.
bool needsRoot(const Row& row)
{
    return row.uid >= 0 || row.entry == Entry::OtherUsersFolder;
}

const char* const kOnlyRoot = "only root can give a folder to root or another user";

unsigned modeOf(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool isEmptyFolder(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_empty(path, error) && !error;
}

// Makes <folder>/<row.name> as the row says, with what stands at its
// "zorbel"; a link leads to <folder>/<row.name>-target (mode 0755).
std::string prepare(const std::string& folder, const Row& row)
{
    const std::string made = folder + "/" + row.name;
    const std::string target = made + "-target";
    const std::string zorbel = made + "/zorbel";
    EXPECT_EQ(0, ::mkdir(made.c_str(), 0700));
    EXPECT_EQ(0, ::mkdir(target.c_str(), 0700));
    EXPECT_EQ(0, ::chmod(target.c_str(), 0755));
    if (row.entry == Entry::LinkToTarget) {
        EXPECT_EQ(0, ::symlink(target.c_str(), zorbel.c_str()));
    } else if (row.entry == Entry::OwnOpenFolder) {
        EXPECT_EQ(0, ::mkdir(zorbel.c_str(), 0700));
        EXPECT_EQ(0, ::chmod(zorbel.c_str(), 0777));
    } else if (row.entry == Entry::OtherUsersFolder) {
        EXPECT_EQ(0, ::mkdir(zorbel.c_str(), 0700));
        EXPECT_EQ(0, ::chown(zorbel.c_str(), kOtherUid, kOtherUid));
    }
    EXPECT_EQ(0, ::chmod(made.c_str(), row.mode));
    if (row.uid >= 0) {
        EXPECT_EQ(0, ::chown(made.c_str(), static_cast<uid_t>(row.uid), static_cast<gid_t>(-1)));
    }
    return made;
}

std::string expectedProblem(const Row& row, const std::string& made)
{
    if (!*row.problem)
        return std::string();
    return row.above ? made + "/zorbel lies in " + made + ", which " + row.problem
                     : made + "/zorbel " + row.problem;
}

// The table both folders are tried with. As root too, a folder of another
// user's is refused: root's own are the only ones besides the user's.
const Row kRows[] = {
    {"private", 0700, -1, Entry::Nothing, false, ""},
    {"fresh-sticky", 01777, -1, Entry::Nothing, false, ""},
    {"roots-sticky", 01777, 0, Entry::Nothing, false, ""},
    {"everyone", 0777, -1, Entry::Nothing, true, "can be written by other users"},
    {"others-only", 0703, -1, Entry::Nothing, true, "can be written by other users"},
    {"another-users", 0700, kOtherUid, Entry::Nothing, true, "belongs to another user"},
    {"another-users-sticky", 01777, kOtherUid, Entry::Nothing, true, "belongs to another user"},
    {"own-link", 0700, -1, Entry::LinkToTarget, false, "is a link"},
    {"link-in-sticky", 01777, -1, Entry::LinkToTarget, false, "is a link"},
    {"link-in-everyones", 0777, -1, Entry::LinkToTarget, true, "can be written by other users"},
    {"open-in-sticky", 01777, -1, Entry::OwnOpenFolder, false, "can be written by other users"},
    {"theirs-in-sticky", 01777, -1, Entry::OtherUsersFolder, false, "belongs to another user"},
};

class UserFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempFolder();
        ASSERT_FALSE(folder.empty());
        // Another user reaches the shared folders in it.
        ASSERT_EQ(0, ::chmod(folder.c_str(), 0755));
    }
    void TearDown() override { removeFolder(folder); }

    using Use = std::function<void(const std::string& zorbel, bool accepted, const Row&)>;

    // Each row that needs root or not, as rootRows says, as the folder of
    // the kind (the other one private): the refusal is the row's, the folder
    // a link leads to is left as it was, and use sees what the folder's users
    // make of it.
    void eachRow(TUserFolders::Kind kind, bool rootRows, const Use& use)
    {
        const std::string other = folder + "/other";
        for (const Row& row : kRows) {
            if (needsRoot(row) != rootRows)
                continue;
            SCOPED_TRACE(row.name);
            const std::string made = prepare(folder, row);
            const bool runtime = kind == TUserFolders::RuntimeFolder;
            EnvGuard env({{"XDG_RUNTIME_DIR", (runtime ? made : other).c_str()},
                          {TDataProtection::kRootVariable, (runtime ? other : made).c_str()}});
            const bool accepted = !*row.problem;
            TUserFolders::Refusal refusal;
            EXPECT_EQ(!accepted, TUserFolders::refused(refusal));
            if (!accepted) {
                EXPECT_EQ(kind, refusal.kind);
                EXPECT_EQ(expectedProblem(row, made), refusal.problem);
            }
            use(made + "/zorbel", accepted, row);
            EXPECT_EQ(0755u, modeOf(made + "-target"));
            EXPECT_TRUE(isEmptyFolder(made + "-target"));
        }
    }

    std::string folder;
};

// The runtime folder holds the presence lock and the pipes: they are made
// only in a real folder of the user's, never through a link, and nothing at
// all is made where another user could move or replace it.
void useAsRuntimeFolder(const std::string& zorbel, bool accepted, const Row& row)
{
    EXPECT_EQ(accepted ? zorbel : "", TNamedPipe::folder());
    TNamedLock lock("presence");
    EXPECT_EQ(accepted, lock.tryAcquire());
    TNamedPipe pipe;
    EXPECT_EQ(accepted, pipe.create("pipe"));
    if (accepted) {
        struct stat info;
        ASSERT_EQ(0, ::lstat(zorbel.c_str(), &info));
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(::geteuid(), info.st_uid);
        EXPECT_EQ(0700u, info.st_mode & 07777);
    } else if (row.entry == Entry::Nothing) {
        EXPECT_FALSE(std::filesystem::exists(zorbel)) << "made where another user could swap it";
    }
}

// The settings folder holds the stored login and the key that seals it:
// neither is read or written where another user could swap the folder.
void useAsSettingsFolder(const std::string& zorbel, bool accepted, const Row&)
{
    EXPECT_EQ(accepted, Store::createKey(Store::CurrentUser, "Software\\Zorbel"));
    EXPECT_EQ(accepted, !TDataProtection::protect("pw").empty());
    if (accepted) {
        EXPECT_TRUE(Store::keyExists(Store::CurrentUser, "Software\\Zorbel"));
    } else {
        EXPECT_FALSE(std::filesystem::exists(zorbel + "/user.reg")) << "written where another user could swap it";
        EXPECT_FALSE(std::filesystem::exists(zorbel + "/data.key"));
    }
}
}

TEST_F(UserFolders, ARuntimeFolderThatAnotherUserCouldReachIntoIsRefusedAndNothingIsMadeThroughIt)
{
    eachRow(TUserFolders::RuntimeFolder, false, useAsRuntimeFolder);
}

TEST_F(UserFolders, ARuntimeFolderOfRootsOrAnotherUsersIsJudgedByItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kOnlyRoot;
    eachRow(TUserFolders::RuntimeFolder, true, useAsRuntimeFolder);
}

TEST_F(UserFolders, ASettingsFolderThatAnotherUserCouldReachIntoIsRefusedAndTheStoreStaysShut)
{
    eachRow(TUserFolders::SettingsFolder, false, useAsSettingsFolder);
}

TEST_F(UserFolders, ASettingsFolderOfRootsOrAnotherUsersIsJudgedByItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kOnlyRoot;
    eachRow(TUserFolders::SettingsFolder, true, useAsSettingsFolder);
}

// What a real second user plants in a folder both may write: a link at the
// runtime folder's name, a settings store of its own. Neither is used.
TEST_F(UserFolders, WhatAnotherUserPlantsInASharedFolderIsNeitherFollowedNorRead)
{
    TOtherUser other;
    if (!other.made())
        GTEST_SKIP() << other.reason();
    const std::string target = folder + "/target";
    ASSERT_EQ(0, ::mkdir(target.c_str(), 0755));
    ASSERT_EQ(0, ::chmod(target.c_str(), 0755));
    // A store as this user would write it, copied by the other user into a
    // settings folder of its own.
    const std::string own = folder + "/own";
    std::string planted;
    {
        EnvGuard env({{TDataProtection::kRootVariable, own.c_str()}});
        ASSERT_TRUE(Store::createKey(Store::CurrentUser, "Software\\Zorbel\\Outlook"));
        ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel\\Outlook", "EMail",
                                      Store::text("theirs@example.com")));
        std::ostringstream text;
        text << std::ifstream(Store::fileOf(Store::CurrentUser)).rdbuf();
        planted = text.str();
    }
    for (const unsigned mode : {01777u, 0777u}) {
        SCOPED_TRACE(mode);
        const std::string shared = folder + "/shared" + std::to_string(mode);
        ASSERT_EQ(0, ::mkdir(shared.c_str(), 0700));
        ASSERT_EQ(0, ::chmod(shared.c_str(), mode));
        const std::string link = shared + "/zorbel";
        const std::string theirs = shared + "/cfg";
        const pid_t child = other.start([&] {
            if (::symlink(target.c_str(), link.c_str()) != 0 || ::mkdir(theirs.c_str(), 0700) != 0 ||
                ::mkdir((theirs + "/zorbel").c_str(), 0700) != 0)
                return 1;
            const int fd = ::open((theirs + "/zorbel/user.reg").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            const bool written = fd >= 0 && ::write(fd, planted.data(), planted.size()) ==
                                                static_cast<ssize_t>(planted.size());
            return written && ::close(fd) == 0 ? 0 : 1;
        });
        ASSERT_EQ(0, TOtherUser::wait(child));

        {
            EnvGuard env({{"XDG_RUNTIME_DIR", shared.c_str()}, {TDataProtection::kRootVariable, own.c_str()}});
            TUserFolders::Refusal refusal;
            ASSERT_TRUE(TUserFolders::refused(refusal));
            EXPECT_EQ(TUserFolders::RuntimeFolder, refusal.kind);
            EXPECT_EQ(link + " is a link of another user", refusal.problem);
            TNamedLock lock("presence");
            EXPECT_FALSE(lock.tryAcquire());
            EXPECT_EQ(0755u, modeOf(target));
            EXPECT_TRUE(isEmptyFolder(target));
        }
        {
            EnvGuard env({{"XDG_RUNTIME_DIR", nullptr}, {TDataProtection::kRootVariable, theirs.c_str()}});
            TUserFolders::Refusal refusal;
            ASSERT_TRUE(TUserFolders::refused(refusal));
            EXPECT_EQ(TUserFolders::SettingsFolder, refusal.kind);
            EXPECT_EQ(theirs + "/zorbel lies in " + theirs + ", which belongs to another user", refusal.problem);
            Store::Value value;
            EXPECT_FALSE(Store::readValue(Store::CurrentUser, "Software\\Zorbel\\Outlook", "EMail", value))
                << "another user's store was read";
        }
    }
}
