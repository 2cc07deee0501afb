/*
 * Runs TRegistryStore's static calls against files in a fresh temporary folder. The fixture steers
 * the store there through environment variables, so they must be set before a test's first store
 * call. The tests cover lookup without regard to case, byte-exact values, file modes, a read-only
 * hive, two processes writing at once and the removal of subtrees. Values are mostly compared as
 * one string of type number, colon and data.
 */
#include "platform/tdataprotection.h"
#include "platform/tregistrystore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using Store = TRegistryStore;

class RegistryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zorbel-reg-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv(TDataProtection::kRootVariable, (root + "/cfg").c_str(), 1);
        ::unsetenv(Store::kMachineVariable);
    }
    // The variables belong to the whole process: left set, they would point later tests at a
    // folder that is gone.
    void TearDown() override
    {
        ::unsetenv(TDataProtection::kRootVariable);
        ::unsetenv(Store::kMachineVariable);
        std::filesystem::remove_all(root);
    }
    std::string root;
};

// Failure gives 07777, which the 0777 mask can never yield, so a missing file cannot pass for one
// with the expected mode.
mode_t modeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 07777;
}

// Folds type and data into one string, so a single comparison checks both: text "x" reads as
// "1:x". "absent" has no colon and so cannot be mistaken for a value.
std::string read(Store::Hive hive, const std::string& key, const std::string& name)
{
    Store::Value value;
    return Store::readValue(hive, key, name, value) ? std::to_string(value.type) + ":" + value.data : "absent";
}
}

TEST_F(RegistryStoreTest, KeysAndValuesIgnoreCaseAndKeepEveryByte)
{
    const auto user = Store::CurrentUser;
    EXPECT_FALSE(Store::keyExists(user, "Software\\Zorbel"));
    EXPECT_FALSE(Store::writeValue(user, "Software\\Zorbel", "SURL", Store::text("x"))) << "a missing key";
    ASSERT_TRUE(Store::createKey(user, "Software\\Zorbel\\Outlook"));
    EXPECT_TRUE(Store::keyExists(user, "software\\ZORBEL")) << "parents are made";
    EXPECT_TRUE(Store::keyExists(user, "SOFTWARE\\zorbel\\outlook\\"));

    struct Row
    {
        std::string name;
        Store::Value value;
    };
    // Each row strains the stored form differently. "%41" would come back as "A" if a percent sign
    // were decoded without having been escaped, and tabs and line ends could split a line. The
    // byte row passes its length, 4, because a plain literal would end at its leading NUL.
    const Row rows[] = {
        {"EMail", Store::text("ann@example.com")},
        {"empty", Store::text("")},
        {"with blanks and = % signs", Store::text("a b=c%41\t\n\r")},
        {"bytes", Store::Value{Store::Binary, std::string("\0\1\xff\x7f", 4)}},
        {"Number", Store::dword(0x80000001u)},
        {"Expand", Store::Value{Store::ExpandText, "%HOME%\\x"}},
        {std::string(300, 'n'), Store::text(std::string(5000, 'v'))},
    };
    for (const Row& row : rows)
        ASSERT_TRUE(Store::writeValue(user, "Software\\Zorbel\\Outlook", row.name, row.value)) << row.name;
    // Reading starts only after all the writes, so this also shows that a later write leaves the
    // earlier values whole.
    for (const Row& row : rows)
        EXPECT_EQ(read(user, "software\\zorbel\\OUTLOOK", row.name),
                  std::to_string(row.value.type) + ":" + row.value.data)
            << row.name;
    EXPECT_EQ(read(user, "Software\\Zorbel\\Outlook", "EMAIL"), "1:ann@example.com") << "names ignore case";
    EXPECT_EQ(Store::toDword(Store::dword(0x80000001u).data), 0x80000001u);
    // The key exists here, so it is the type None that gets the write refused.
    EXPECT_FALSE(Store::writeValue(user, "Software\\Zorbel\\Outlook", "bad", Store::Value{Store::None, ""}));

    // Rewriting under another spelling replaces the value.
    ASSERT_TRUE(Store::writeValue(user, "Software\\Zorbel\\Outlook", "email", Store::text("bob@example.com")));
    // Asked for under the first spelling: had "email" become a second entry, Ann's address could
    // still turn up here.
    EXPECT_EQ(read(user, "Software\\Zorbel\\Outlook", "EMail"), "1:bob@example.com");
    EXPECT_TRUE(Store::deleteValue(user, "Software\\Zorbel\\Outlook", "EMAIL"));
    EXPECT_EQ(read(user, "Software\\Zorbel\\Outlook", "EMail"), "absent");
    // Deleting a missing value reports false, whereas deleteKey reports true for a missing key.
    EXPECT_FALSE(Store::deleteValue(user, "Software\\Zorbel\\Outlook", "EMail")) << "already gone";

    // The hives are apart.
    EXPECT_FALSE(Store::keyExists(Store::ClassesRoot, "Software\\Zorbel"));
}

TEST_F(RegistryStoreTest, FilesArePrivateAndTheMachineHiveIsReadOnly)
{
    ASSERT_TRUE(Store::createKey(Store::CurrentUser, "Software\\Zorbel"));
    ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel", "SURL", Store::text("https://x")));
    const std::string file = Store::fileOf(Store::CurrentUser);
    // The variable names only "/cfg"; the store adds "zorbel/user.reg" and makes both folders
    // itself, as SetUp creates nothing below root.
    EXPECT_EQ(file, root + "/cfg/zorbel/user.reg");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(root + "/cfg/zorbel"), 0700u);
    // Written afresh each time, also after someone widened the mode.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel", "SURL", Store::text("https://y")));
    EXPECT_EQ(modeOf(file), 0600u);

    // Without its setting the machine hive is empty; with it, it is read, never written.
    EXPECT_FALSE(Store::keyExists(Store::LocalMachine, "Software\\Zorbel"));
    const std::string machine = root + "/machine.reg";
    // A K line opens a key and the V lines after it belong to that key: name, type, data, with "="
    // before each text. So "V =Mode 1 =fixed" reads as "1:fixed", and the malformed last line must
    // not spoil it. The unnamed stream closes at the end of the statement, so the file is complete
    // before the store reads it.
    std::ofstream(machine) << "ZorbelRegistry 1\nK =Software\\Zorbel\nV =Mode 1 =fixed\nV broken line\n";
    ::setenv(Store::kMachineVariable, machine.c_str(), 1);
    EXPECT_EQ(read(Store::LocalMachine, "software\\zorbel", "mode"), "1:fixed");
    EXPECT_FALSE(Store::createKey(Store::LocalMachine, "Software\\Other"));
    EXPECT_FALSE(Store::writeValue(Store::LocalMachine, "Software\\Zorbel", "Mode", Store::text("changed")));
    // Read again because a false result alone would not show that the value stayed as it was.
    EXPECT_EQ(read(Store::LocalMachine, "Software\\Zorbel", "Mode"), "1:fixed");
}

// Both children change the same file. Without exclusion around the whole read, change and write,
// one could put back a state that lacks the other's newest value.
TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing)
{
    ASSERT_TRUE(Store::createKey(Store::CurrentUser, "Software\\Zorbel"));
    const int count = 60;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        // The child must leave through _exit: returning would run TearDown in it and delete the
        // folder while the sibling and the parent still use it. The write stands before "&& ok",
        // so one failure doesn't stop the remaining writes.
        if (children[child] == 0) {
            bool ok = true;
            for (int i = 0; i < count; ++i)
                ok = Store::writeValue(Store::CurrentUser, "Software\\Zorbel",
                                       "v" + std::to_string(child) + "_" + std::to_string(i),
                                       Store::dword(static_cast<uint32_t>(i))) && ok;
            ::_exit(ok ? 0 : 1);
        }
    }
    // Both children are reaped before anything is read, so the check below sees the final state.
    // The exit code counts only after a normal exit, hence WIFEXITED first.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(read(Store::CurrentUser, "Software\\Zorbel", "v" + std::to_string(child) + "_" + std::to_string(i)),
                      "4:" + Store::dword(static_cast<uint32_t>(i)).data);
}

TEST_F(RegistryStoreTest, DeletingAKeyTakesItsSubtreeAndLeavesItsNeighbours)
{
    ASSERT_TRUE(Store::createKey(Store::ClassesRoot, "CLSID\\{A}\\InprocServer32"));
    // "{A}x" starts with the same characters as "{A}", so a deletion that compared bare prefixes,
    // without the separator, would take it too.
    ASSERT_TRUE(Store::createKey(Store::ClassesRoot, "CLSID\\{A}x"));
    ASSERT_TRUE(Store::writeValue(Store::ClassesRoot, "CLSID\\{A}\\InprocServer32", "", Store::text("/lib.so")));
    // Only direct children are listed, so InprocServer32 does not appear, and names keep the
    // spelling they were created with. An empty key, as in the next check, stands for the top of
    // the hive.
    EXPECT_EQ((std::vector<std::string>{"{A}", "{A}x"}), Store::subKeys(Store::ClassesRoot, "clsid"));
    EXPECT_EQ((std::vector<std::string>{"CLSID"}), Store::subKeys(Store::ClassesRoot, ""));

    EXPECT_TRUE(Store::deleteKey(Store::ClassesRoot, "clsid\\{a}"));
    EXPECT_FALSE(Store::keyExists(Store::ClassesRoot, "CLSID\\{A}\\InprocServer32"));
    EXPECT_FALSE(Store::keyExists(Store::ClassesRoot, "CLSID\\{A}"));
    EXPECT_TRUE(Store::keyExists(Store::ClassesRoot, "CLSID\\{A}x"));
    EXPECT_EQ((std::vector<std::string>{"{A}x"}), Store::subKeys(Store::ClassesRoot, "CLSID"));
    // A missing key is gone already.
    EXPECT_TRUE(Store::deleteKey(Store::ClassesRoot, "CLSID\\{A}"));
}
