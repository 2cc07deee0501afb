#include "platform/tprivatefolder.h"
#include "platform/topenfolder.h"

#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* const kNeedsRoot = "only root can give a folder or file to another user or group";

// What open finds of the folder below base: "" when it opens or is missing.
std::string problemOpening(const std::string& base, const std::string& below,
                           TPrivateFolder::Base rule = TPrivateFolder::Base::Above)
{
    std::string problem;
    const std::shared_ptr<TOpenFolder> folder = TPrivateFolder::open(base, below, false, problem, rule);
    EXPECT_TRUE(!folder || problem.empty()) << problem;
    return problem;
}

// What is wrong in the folder below base or anything in it, judged through
// the folder as opened.
std::string problemWithin(const std::string& base, const std::string& below)
{
    std::string problem;
    const std::shared_ptr<TOpenFolder> folder = TPrivateFolder::open(base, below, false, problem);
    return folder ? TPrivateFolder::problemWith(*folder) : problem;
}

// The rows whose folder is the user's own, or (rootRows) those given to
// another user or group.
void checkPrivateRows(const std::string& folder, bool rootRows)
{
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
        if ((c.uid >= 0 || c.gid >= 0) != rootRows)
            continue;
        const std::string path = folder + "/" + c.name;
        ASSERT_EQ(0, ::mkdir(path.c_str(), 0700)) << c.name;
        if (rootRows) {
            ASSERT_EQ(0, ::chown(path.c_str(), static_cast<uid_t>(c.uid), static_cast<gid_t>(c.gid))) << c.name;
        }
        ASSERT_EQ(0, ::chmod(path.c_str(), c.mode)) << c.name;
        std::string problem;
        EXPECT_EQ(std::string(c.problem).empty(), TPrivateFolder::open(folder, c.name, false, problem) != nullptr)
            << c.name;
        EXPECT_EQ(std::string(c.problem).empty() ? "" : path + " " + c.problem, problem) << c.name;
    }
}
}

TEST(PrivateFolder, onlyAFolderOfTheUsersOwnThatNobodyElseMayWriteIsPrivate)
{
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());
    checkPrivateRows(folder, false);
    std::string problem;
    EXPECT_EQ(nullptr, TPrivateFolder::open(folder, "missing", false, problem));
    EXPECT_EQ("", problem) << "a missing folder is no refusal";

    // Below: a folder others may write anywhere under it is found.
    const std::string tree = folder + "/tree";
    ASSERT_EQ(0, ::mkdir(tree.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((tree + "/a").c_str(), 0700));
    ASSERT_EQ(0, ::close(::open((tree + "/a/file").c_str(), O_CREAT | O_WRONLY, 0600)));
    EXPECT_EQ("", problemWithin(folder, "tree"));
    ASSERT_EQ(0, ::mkdir((tree + "/a/b").c_str(), 0700));
    ASSERT_EQ(0, ::chmod((tree + "/a/b").c_str(), 0777));
    EXPECT_EQ("", problemOpening(folder, "tree"));
    EXPECT_EQ(tree + "/a/b can be written by other users", problemWithin(folder, "tree"));
    ASSERT_EQ(0, ::chmod((tree + "/a/b").c_str(), 0700));

    // Below: no link, to a folder, a file or nowhere; nothing of another user's.
    const std::pair<std::string, std::string> links[] = {
        {folder + "/everyone", tree + "/a/tofolder"},
        {tree + "/a/file", tree + "/a/b/tofile"},
        {folder + "/nowhere", tree + "/dangling"},
    };
    for (const auto& link : links) {
        ASSERT_EQ(0, ::symlink(link.first.c_str(), link.second.c_str()));
        EXPECT_EQ(link.second + " is a link", problemWithin(folder, "tree")) << link.second;
        ASSERT_EQ(0, ::unlink(link.second.c_str()));
    }
    EXPECT_EQ("", problemWithin(folder, "tree"));
    // A link named as base is followed: the folder it leads to counts, as
    // the user's own where the rule says so (the data folder's root).
    const TPrivateFolder::Base own = TPrivateFolder::Base::Own;
    ASSERT_EQ(0, ::symlink((folder + "/everyone").c_str(), (folder + "/toeveryone").c_str()));
    EXPECT_EQ(folder + "/toeveryone lies in " + folder + "/everyone, which can be written by other users",
              problemOpening(folder + "/toeveryone", "Zorbel", own));
    ASSERT_EQ(0, ::symlink((folder + "/own").c_str(), (folder + "/toown").c_str()));
    ASSERT_EQ(0, ::mkdir((folder + "/own/Zorbel").c_str(), 0700));
    EXPECT_NE(nullptr, TPrivateFolder::open(folder + "/toown", "Zorbel", false, problem, own)) << problem;
    // A sticky folder is no folder of the user's own, but may lie above one.
    ASSERT_EQ(0, ::symlink((folder + "/sticky").c_str(), (folder + "/tosticky").c_str()));
    EXPECT_EQ(folder + "/tosticky lies in " + folder + "/sticky, which can be written by other users",
              problemOpening(folder + "/tosticky", "Zorbel", own));
    EXPECT_EQ("", problemOpening(folder + "/tosticky", "Zorbel"));
    // Below base it is no link at all, also one that leads nowhere.
    ASSERT_EQ(0, ::symlink((folder + "/nowhere").c_str(), (folder + "/tonowhere").c_str()));
    for (const char* link : {"toown", "tonowhere"}) {
        EXPECT_EQ(folder + "/" + link + " is a link", problemOpening(folder, link)) << link;
    }

    removeFolder(folder);
}

TEST(PrivateFolder, aFolderOrFileOfAnotherUserOrGroupIsNotPrivate)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());
    checkPrivateRows(folder, true);
    // Below: a file of another user's is found.
    const std::string tree = folder + "/tree";
    ASSERT_EQ(0, ::mkdir(tree.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((tree + "/a").c_str(), 0700));
    ASSERT_EQ(0, ::close(::open((tree + "/a/file").c_str(), O_CREAT | O_WRONLY, 0600)));
    EXPECT_EQ("", problemWithin(folder, "tree"));
    ASSERT_EQ(0, ::chown((tree + "/a/file").c_str(), 54321, 54321));
    EXPECT_EQ(tree + "/a/file belongs to another user", problemWithin(folder, "tree"));
    removeFolder(folder);
}

namespace {
// The rows of folders above the data folder that are the user's own, or
// (rootRows) those given to another user or to root.
void checkParentRows(const std::string& folder, bool rootRows)
{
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
        if ((c.uid >= 0) != rootRows)
            continue;
        SCOPED_TRACE(c.name);
        const std::string above = folder + "/" + c.name;
        const std::string data = above + "/data";
        ASSERT_EQ(0, ::mkdir(above.c_str(), 0700));
        if (c.made) {
            ASSERT_EQ(0, ::mkdir(data.c_str(), 0700));
        }
        ASSERT_EQ(0, ::chmod(above.c_str(), c.mode));
        if (rootRows) {
            ASSERT_EQ(0, ::chown(above.c_str(), static_cast<uid_t>(c.uid), static_cast<gid_t>(-1)));
        }
        const std::string problem = problemOpening(above, "data");
        EXPECT_EQ(*c.problem ? data + " lies in " + above + ", which " + c.problem : "", problem);
        // Deeper missing folders change nothing.
        EXPECT_EQ(std::string(c.problem).empty(), problemOpening(above, "data/x/y").empty());
    }
}
}

// As ssh checks a home folder: no other user may move or swap the data folder
// through a folder above it.
TEST(PrivateFolder, theFoldersAboveTheDataFolderAreTheUsersOrRootsAndOnlyStickyOnesMayBeWrittenByOthers)
{
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());
    checkParentRows(folder, false);

    // Through a link on the way to base: the folders above where it leads
    // count too, absolute or relative, and what is missing there is not made.
    const std::string shared = folder + "/everyone";
    ASSERT_EQ(0, ::mkdir((shared + "/real").c_str(), 0700));
    ASSERT_EQ(0, ::symlink((shared + "/real").c_str(), (folder + "/own/link").c_str()));
    EXPECT_EQ(folder + "/own/link/data lies in " + shared + ", which can be written by other users",
              problemOpening(folder + "/own/link", "data"));
    ASSERT_EQ(0, ::symlink(shared.c_str(), (folder + "/own/toeveryone").c_str()));
    EXPECT_NE("", problemOpening(folder + "/own/toeveryone", "data"));
    ASSERT_EQ(0, ::symlink("../everyone/real", (folder + "/own/relative").c_str()));
    EXPECT_EQ(folder + "/own/relative/data lies in " + shared + ", which can be written by other users",
              problemOpening(folder + "/own/relative", "data"));
    ASSERT_EQ(0, ::symlink((folder + "/own/gone").c_str(), (folder + "/own/dangling").c_str()));
    std::string problem;
    EXPECT_EQ(nullptr, TPrivateFolder::open(folder + "/own/dangling", "data", true, problem));
    EXPECT_EQ(folder + "/own/dangling/data lies in " + folder +
                  "/own/dangling, which is a link to a folder that is missing",
              problem);
    struct stat info;
    EXPECT_NE(0, ::lstat((folder + "/own/gone").c_str(), &info)) << "made through the link";

    // A link in a sticky folder: its owner may make it lead elsewhere at any
    // time, so one of another user's is refused, on the way or at the
    // folder's own name; the user's own is followed.
    const std::string sticky = folder + "/sticky";
    ASSERT_EQ(0, ::symlink((folder + "/own").c_str(), (sticky + "/mine").c_str()));
    EXPECT_NE(nullptr, TPrivateFolder::open(sticky + "/mine", "data", false, problem)) << problem;
    removeFolder(folder);
}

// A folder above of another user's, or a link of theirs in a sticky folder
// (its owner may make it lead elsewhere at any time), is refused, on the way
// or at the folder's own name; root's folders are fine.
TEST(PrivateFolder, aFolderAboveOrALinkOnTheWayOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());
    checkParentRows(folder, true);
    const std::string own = folder + "/own";
    const std::string sticky = folder + "/sticky";
    ASSERT_EQ(0, ::mkdir(own.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(sticky.c_str(), 0700));
    ASSERT_EQ(0, ::chmod(sticky.c_str(), 01777));
    ASSERT_EQ(0, ::symlink(own.c_str(), (sticky + "/theirs").c_str()));
    ASSERT_EQ(0, ::lchown((sticky + "/theirs").c_str(), 54321, 54321));
    EXPECT_EQ(sticky + "/theirs/data lies in " + sticky + "/theirs, which is a link of another user",
              problemOpening(sticky + "/theirs", "data"));
    EXPECT_EQ(sticky + "/theirs is a link of another user", problemOpening(sticky, "theirs"));
    removeFolder(folder);
}

// The crash folder: made as a folder of the user's, never taken as a link.
TEST(PrivateFolder, aPrivateFolderIsMadeOrFoundButNeverALinkOrAnotherUsers)
{
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(TPrivateFolder::makePrivateFolder(folder + "/a/b/Crash"));
    struct stat info;
    ASSERT_EQ(0, ::lstat((folder + "/a/b/Crash").c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 07777);
    EXPECT_TRUE(TPrivateFolder::makePrivateFolder(folder + "/a/b/Crash"));
    // A link is neither followed nor taken: the folder it leads to keeps its mode.
    ASSERT_EQ(0, ::mkdir((folder + "/elsewhere").c_str(), 0700));
    ASSERT_EQ(0, ::chmod((folder + "/elsewhere").c_str(), 0755));
    ASSERT_EQ(0, ::symlink((folder + "/elsewhere").c_str(), (folder + "/a/link").c_str()));
    EXPECT_FALSE(TPrivateFolder::makePrivateFolder(folder + "/a/link"));
    ASSERT_EQ(0, ::stat((folder + "/elsewhere").c_str(), &info));
    EXPECT_EQ(0755u, info.st_mode & 07777);
    ASSERT_EQ(0, ::symlink((folder + "/nowhere").c_str(), (folder + "/a/dangling").c_str()));
    EXPECT_FALSE(TPrivateFolder::makePrivateFolder(folder + "/a/dangling"));
    EXPECT_NE(0, ::lstat((folder + "/nowhere").c_str(), &info)) << "made through the link";
    ASSERT_EQ(0, ::mkdir((folder + "/a/open").c_str(), 0700));
    ASSERT_EQ(0, ::chmod((folder + "/a/open").c_str(), 0777));
    EXPECT_FALSE(TPrivateFolder::makePrivateFolder(folder + "/a/open"));
    // The user's own folder that others may only read is closed to them.
    ASSERT_EQ(0, ::mkdir((folder + "/a/readable").c_str(), 0700));
    ASSERT_EQ(0, ::chmod((folder + "/a/readable").c_str(), 0755));
    EXPECT_TRUE(TPrivateFolder::makePrivateFolder(folder + "/a/readable"));
    ASSERT_EQ(0, ::lstat((folder + "/a/readable").c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 07777);
    removeFolder(folder);
}

// Also as root: another user's folder is not taken, nor changed.
TEST(PrivateFolder, aFolderOfAnotherUserIsNotTakenNorChanged)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(0, ::mkdir((folder + "/theirs").c_str(), 0755));
    ASSERT_EQ(0, ::chown((folder + "/theirs").c_str(), 54321, 54321));
    EXPECT_FALSE(TPrivateFolder::makePrivateFolder(folder + "/theirs"));
    struct stat info;
    ASSERT_EQ(0, ::lstat((folder + "/theirs").c_str(), &info));
    EXPECT_EQ(0755u, info.st_mode & 07777);
    removeFolder(folder);
}

namespace {
bool isEmptyFolder(const std::string& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    int entries = 0;
    while (const dirent* entry = ::readdir(dir))
        entries += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
    ::closedir(dir);
    return entries == 0;
}

unsigned modeOf(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void makeFolder(const std::string& path, unsigned mode, long uid = -1, long gid = -1)
{
    ASSERT_EQ(0, ::mkdir(path.c_str(), 0700)) << path;
    ASSERT_EQ(0, ::chmod(path.c_str(), mode)) << path;
    if (uid >= 0 || gid >= 0) {
        ASSERT_EQ(0, ::chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid))) << path;
    }
}

// The folder opened is <base>/a/b/c. A row prepares <base> (there, mode
// 0700, unless the row changes it) and what stands below it; a link leads
// to <victim>, an empty folder of mode 0755.
struct OpenRow
{
    const char* name;
    std::function<void(const std::string& base, const std::string& victim)> prepare;
    // "" opened, then with mode; else the problem after "<base>/a/b/c ".
    const char* problem;
    unsigned mode;
    // Only root can give a folder to another user or group.
    bool needsRoot;
};

const OpenRow kOpenRows[] = {
    {"fresh", [](const std::string&, const std::string&) {}, "", 0700, false},
    {"fresh-in-sticky", [](const std::string& b, const std::string&) { ::chmod(b.c_str(), 01777); }, "", 0700,
     false},
    {"base-missing-in-sticky",
     [](const std::string& b, const std::string&) {
         ::rmdir(b.c_str());
         ::chmod(b.substr(0, b.rfind('/')).c_str(), 01777);
     },
     "", 0700, false},
    {"base-a-link-of-the-users",
     [](const std::string& b, const std::string& v) {
         ::rmdir(b.c_str());
         ::symlink(v.c_str(), b.c_str());
     },
     "", 0700, false},
    {"link-at-a", [](const std::string& b, const std::string& v) { ::symlink(v.c_str(), (b + "/a").c_str()); },
     "lies in <base>/a, which is a link", 0, false},
    {"link-at-b",
     [](const std::string& b, const std::string& v) {
         makeFolder(b + "/a", 0700);
         ::symlink(v.c_str(), (b + "/a/b").c_str());
     },
     "lies in <base>/a/b, which is a link", 0, false},
    {"link-at-c",
     [](const std::string& b, const std::string& v) {
         makeFolder(b + "/a", 0700);
         makeFolder(b + "/a/b", 0700);
         ::symlink(v.c_str(), (b + "/a/b/c").c_str());
     },
     "is a link", 0, false},
    {"dangling-link-at-c",
     [](const std::string& b, const std::string& v) {
         makeFolder(b + "/a", 0700);
         makeFolder(b + "/a/b", 0700);
         ::symlink((v + "/nowhere").c_str(), (b + "/a/b/c").c_str());
     },
     "is a link", 0, false},
    {"file-at-b",
     [](const std::string& b, const std::string&) {
         makeFolder(b + "/a", 0700);
         ::close(::open((b + "/a/b").c_str(), O_CREAT | O_WRONLY, 0600));
     },
     "lies in <base>/a/b, which is not a folder", 0, false},
    {"everyones-base", [](const std::string& b, const std::string&) { ::chmod(b.c_str(), 0777); },
     "lies in <base>, which can be written by other users", 0, false},
    {"everyones-b",
     [](const std::string& b, const std::string&) {
         makeFolder(b + "/a", 0700);
         makeFolder(b + "/a/b", 0777);
     },
     "lies in <base>/a/b, which can be written by other users", 0, false},
    {"sticky-b",
     [](const std::string& b, const std::string&) {
         makeFolder(b + "/a", 0700);
         makeFolder(b + "/a/b", 01777);
     },
     "", 0700, false},
    {"everyones-c",
     [](const std::string& b, const std::string&) {
         makeFolder(b + "/a", 0700);
         makeFolder(b + "/a/b", 0700);
         makeFolder(b + "/a/b/c", 0777);
     },
     "can be written by other users", 0, false},
    {"sticky-c",
     [](const std::string& b, const std::string&) {
         makeFolder(b + "/a", 0700);
         makeFolder(b + "/a/b", 0700);
         makeFolder(b + "/a/b/c", 01777);
     },
     "can be written by other users", 0, false},
    {"readable-on-the-way",
     [](const std::string& b, const std::string&) {
         makeFolder(b + "/a", 0755);
         makeFolder(b + "/a/b", 0755);
         makeFolder(b + "/a/b/c", 0755);
     },
     "", 0755, false},
    {"another-users-a", [](const std::string& b, const std::string&) { makeFolder(b + "/a", 0755, 54321, 54321); },
     "lies in <base>/a, which belongs to another user", 0, true},
    {"another-users-c",
     [](const std::string& b, const std::string&) {
         makeFolder(b + "/a", 0700);
         makeFolder(b + "/a/b", 0700);
         makeFolder(b + "/a/b/c", 0700, 54321, 54321);
     },
     "belongs to another user", 0, true},
    {"foreign-group-may-write-c",
     [](const std::string& b, const std::string&) {
         makeFolder(b + "/a", 0700);
         makeFolder(b + "/a/b", 0700);
         makeFolder(b + "/a/b/c", 0770, -1, 54321);
     },
     "can be written by its group", 0, true},
};

// Each row (of those that need root, or of the others): what open makes of
// it, without create and with it.
void tryOpenRows(bool rootRows)
{
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());
    for (const OpenRow& row : kOpenRows) {
        if (row.needsRoot != rootRows)
            continue;
        SCOPED_TRACE(row.name);
        const std::string base = folder + "/" + row.name + "/base";
        const std::string victim = folder + "/" + row.name + "-victim";
        const std::string opened = base + "/a/b/c";
        makeFolder(folder + "/" + row.name, 0700);
        makeFolder(base, 0700);
        makeFolder(victim, 0755);
        row.prepare(base, victim);

        // Without create only a folder that is there opens.
        struct stat info;
        const bool there = ::lstat(opened.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        std::string problem;
        EXPECT_EQ(there && !*row.problem, TPrivateFolder::open(base, "a/b/c", false, problem) != nullptr);
        const std::shared_ptr<TOpenFolder> made = TPrivateFolder::open(base, "a/b/c", true, problem);
        std::string expected = row.problem;
        for (std::string::size_type at; (at = expected.find("<base>")) != std::string::npos;)
            expected.replace(at, 6, base);
        if (*row.problem) {
            EXPECT_EQ(nullptr, made);
            EXPECT_EQ(opened + " " + expected, problem);
            EXPECT_TRUE(isEmptyFolder(victim)) << "made through a link";
            EXPECT_EQ(0755u, modeOf(victim));
            continue;
        }
        ASSERT_NE(nullptr, made) << problem;
        EXPECT_EQ(opened, made->path());
        EXPECT_EQ(row.mode, modeOf(opened));
        struct stat held, named;
        ASSERT_EQ(0, ::fstat(made->descriptor(), &held));
        ASSERT_EQ(0, ::stat(opened.c_str(), &named));
        EXPECT_EQ(named.st_ino, held.st_ino);
        EXPECT_EQ(::geteuid(), held.st_uid);
        // Once there, it opens without being made.
        EXPECT_NE(nullptr, TPrivateFolder::open(base, "a/b/c", false, problem)) << problem;
    }
    removeFolder(folder);
}
}

// Each step from the named folder down to the one opened is made and opened
// by its name in the folder above: a link at any step (also one planted
// between a look and the making) is refused, never followed, and each folder
// on the way is checked as it was opened.
TEST(PrivateFolder, aFolderIsMadeAndOpenedStepByStepNeverThroughALink)
{
    tryOpenRows(false);
    std::string problem;
    EXPECT_EQ(nullptr, TPrivateFolder::open("/tmp", "a/../b", true, problem));
    EXPECT_EQ(nullptr, TPrivateFolder::open("relative", "a", true, problem));
}

TEST(PrivateFolder, aFolderOfAnotherUserOrGroupOnTheWayIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    tryOpenRows(true);
}

// An open folder is judged where it is now, through its descriptor: the
// folders above it as they are now, wherever it was moved, and never what
// stands at the path it was opened at.
TEST(PrivateFolder, AnOpenFolderIsJudgedWhereItIsNow)
{
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());
    const std::string above = folder + "/above";
    makeFolder(above, 0700);
    std::string problem;
    const std::shared_ptr<TOpenFolder> held = TPrivateFolder::open(above, "held", true, problem);
    ASSERT_NE(nullptr, held) << problem;
    EXPECT_EQ("", TPrivateFolder::problemWith(*held));
    ASSERT_EQ(0, ::chmod(above.c_str(), 0777));
    EXPECT_EQ(above + "/held lies in " + above + ", which can be written by other users",
              TPrivateFolder::problemWith(*held));
    ASSERT_EQ(0, ::chmod(above.c_str(), 01777));
    EXPECT_EQ("", TPrivateFolder::problemWith(*held));

    // Moved into a folder others may write, with a folder of the user's at
    // its old path: where it is counts.
    makeFolder(folder + "/open", 0777);
    ASSERT_EQ(0, ::rename((above + "/held").c_str(), (folder + "/open/held").c_str()));
    makeFolder(above + "/held", 0700);
    EXPECT_EQ(above + "/held lies in " + folder + "/open, which can be written by other users",
              TPrivateFolder::problemWith(*held));
    ASSERT_EQ(0, ::chmod((folder + "/open").c_str(), 0700));
    EXPECT_EQ("", TPrivateFolder::problemWith(*held));
    ASSERT_EQ(0, ::chmod((folder + "/open/held").c_str(), 0777));
    EXPECT_EQ(above + "/held can be written by other users", TPrivateFolder::problemWith(*held));
    removeFolder(folder);
}
