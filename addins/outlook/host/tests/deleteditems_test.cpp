/*
 * Checks the files behind DeletedItems on a real file system: their place and modes, their XML
 * content, their replacement as a whole and the case without an application-data folder. Each test
 * gets a temporary root, and the variable set in SetUp() puts the application-data folder below
 * it, so the expected paths can be built from root.
 */
#include "host/deleteditems.h"
#include "host/productfolder.h"
#include "platform/tappdatafolder.h"

#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace wexmar {
namespace {

// A file that cannot be opened reads as an empty text, just like an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A failed stat gives 07777, which the 0777 mask can never yield, so a missing file cannot match
// an expected mode.
mode_t modeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 07777;
}

// The application-data folder is a private one of each test.
class DeletedItemsTest : public ::testing::Test
{
protected:
    // The data folder is only named here, not made, so the code under test has to create it.
    void SetUp() override
    {
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        ::setenv(TAppDataFolder::kRootVariable, (root + "/data").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv(TAppDataFolder::kRootVariable);
        removeFolder(root);
    }
    std::string root;
};

TEST_F(DeletedItemsTest, AddingToAMissingFileMakesItWithOneItemInAPrivateFolder)
{
    struct Case
    {
        int kind;
        const char* file;
    };
    for (const Case& c : {Case{DeletedItems::Contacts, "deletedcontacts.xml"},
                          Case{DeletedItems::Appointments, "deletedappointments.xml"}}) {
        const std::string path = root + "/data/Zorbel/" + c.file;
        {
            DeletedItems items(c.kind);
            EXPECT_EQ(path, items.path());
            items.Add("id-1");
        }
        const std::string text = readFile(path);
        EXPECT_NE(std::string::npos, text.find("<Items><Item>id-1</Item></Items>")) << c.file << ": " << text;
        // The XML in the file is followed by a NUL byte, which readFile() returns as part of the
        // text.
        EXPECT_EQ('\0', text.back());
        EXPECT_EQ(0600u, modeOf(path)) << c.file;
        EXPECT_EQ(0700u, modeOf(root + "/data/Zorbel"));
    }
}

TEST_F(DeletedItemsTest, AnIdAddedTwiceIsStoredTwiceAndGivenOnce)
{
    DeletedItems items(DeletedItems::Contacts);
    items.Add("c&1");
    items.Add("c2");
    items.Add("c&1");
    const std::string text = readFile(items.path());
    // The ampersand is escaped in the file and comes back plain from GetAll(). The file holds
    // three entries, the set two.
    EXPECT_NE(std::string::npos, text.find("<Item>c&amp;1</Item><Item>c2</Item><Item>c&amp;1</Item>")) << text;
    std::set<std::string> ids;
    items.GetAll(ids);
    EXPECT_EQ((std::set<std::string>{"c&1", "c2"}), ids);

    items.Clear();
    EXPECT_NE(std::string::npos, readFile(items.path()).find("<Items/>"));
    // Without this the two ids from the first GetAll() would still be in the set and fail the
    // check.
    ids.clear();
    items.GetAll(ids);
    EXPECT_TRUE(ids.empty());
}

TEST_F(DeletedItemsTest, TheFileIsReplacedWholeNotRewrittenInPlace)
{
    DeletedItems items(DeletedItems::Appointments);
    items.Add("uid-1");
    // A second name of the old file keeps its content only when the change
    // went to a new file renamed over it.
    const std::string old = root + "/old.xml";
    ASSERT_EQ(0, ::link(items.path().c_str(), old.c_str()));
    const std::string before = readFile(old);
    items.Add("uid-2");
    EXPECT_EQ(before, readFile(old));
    EXPECT_NE(std::string::npos, readFile(items.path()).find("<Item>uid-2</Item>"));
}

// With the override and XDG_DATA_HOME unset and HOME relative, no usable root is left. The path
// must then be empty, and adding, reading and clearing must go by without effect.
TEST_F(DeletedItemsTest, WithoutAnApplicationDataFolderNothingIsWritten)
{
    const char* home = std::getenv("HOME");
    // The text is copied at once because later setenv and unsetenv calls may invalidate the
    // pointer from getenv; home itself is afterwards only tested for null.
    const std::string savedHome = home ? home : "";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    ::unsetenv(TAppDataFolder::kRootVariable);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "relative", 1);
    char cwd[4096];
    ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
    // Working inside root makes a file written by a relative path land where the test can look for
    // it.
    ASSERT_EQ(0, ::chdir(root.c_str()));
    {
        DeletedItems items(DeletedItems::Contacts);
        EXPECT_EQ("", items.path());
        items.Add("lost");
        std::set<std::string> ids;
        items.GetAll(ids);
        EXPECT_TRUE(ids.empty());
        items.Clear();
    }
    EXPECT_EQ("", ProductFolder::path(true));
    // These are two places where a path built from a missing root could end up: below the working
    // directory and at the top of the file system.
    EXPECT_NE(0, ::access((root + "/Zorbel").c_str(), F_OK));
    EXPECT_NE(0, ::access("/Zorbel/deletedcontacts.xml", F_OK));
    // The process has to leave root before TearDown() removes it.
    ASSERT_EQ(0, ::chdir(cwd));
    if (home)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    // No else branch is needed, as XDG_DATA_HOME is already unset at this point.
    if (xdg)
        ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
}

}
}
