/*
 * Exercises RegKey and RegValue against the real store, with its files steered by environment
 * variables into a temporary folder. Some tests prepare keys directly in the store and read them
 * through RegKey; others write through RegKey and look at the result in the store, so the two
 * sides check each other. A test starts without a machine hive and gets one only by copying the
 * user's hive, which therefore has to be filled first.
 */
#include "host/regkey.h"
#include "host/utilities.h"

#include "platform/tdataprotection.h"
#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace wexmar {
namespace {
using Store = TRegistryStore;

class RegKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        ::setenv(TDataProtection::kRootVariable, (root + "/cfg").c_str(), 1);
        ::unsetenv(Store::kMachineVariable);
    }
    void TearDown() override
    {
        ::unsetenv(TDataProtection::kRootVariable);
        ::unsetenv(Store::kMachineVariable);
        removeFolder(root);
    }
    // The machine's hive as another program left it: a copy of the user's.
    void makeMachineHiveFromUser()
    {
        // The copy is a snapshot: what is written to the user's hive after this does not reach the
        // machine's. copy_file throws when the source is missing, so the user's hive must have
        // been written before.
        const std::string machine = root + "/machine.reg";
        std::filesystem::copy_file(Store::fileOf(Store::CurrentUser), machine);
        ::setenv(Store::kMachineVariable, machine.c_str(), 1);
    }
    std::string root;
};

// Goes through three states in turn: no key, a key without the value, and the value 3. The check
// that reading made no key has to come before createKey(), which would hide the difference.
TEST_F(RegKeyTest, MissingValuesAndKeysReadAsTheInitialDataAndCreateNothing)
{
    RegKey key("Software\\Zorbel", Store::Dword, RegKey::CurrentUser);
    EXPECT_EQ(key["UserNo"].AsDword(), 0u) << "no key";
    EXPECT_EQ(key["UserNo"].c_str(), "");
    EXPECT_FALSE(Store::keyExists(Store::CurrentUser, "Software\\Zorbel")) << "reading made the key";

    ASSERT_TRUE(Store::createKey(Store::CurrentUser, "Software\\Zorbel"));
    // The same RegKey object sees the new state because each indexing builds a fresh RegValue that
    // has not read anything yet.
    EXPECT_EQ(key["UserNo"].AsDword(), 0u) << "no value";
    ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel", "UserNo", Store::dword(3)));
    // The name is written as "UserNo" and looked up as "userno": case does not matter.
    EXPECT_EQ(key["userno"].AsDword(), 3u);
}

TEST_F(RegKeyTest, ValuesAboveTheReadLimitReadEmpty)
{
    ASSERT_TRUE(Store::createKey(Store::CurrentUser, "Software\\Zorbel\\Outlook"));
    const auto write = [](const std::string& name, size_t size) {
        return Store::writeValue(Store::CurrentUser, "Software\\Zorbel\\Outlook", name,
                                 Store::Value{Store::Binary, std::string(size, 'x')});
    };
    // Both sides of the limit are tried: 1024 bytes are read, 1025 are not, as load() refuses only
    // sizes above kMaxBytes.
    ASSERT_TRUE(write("Fits", RegValue::kMaxBytes));
    ASSERT_TRUE(write("Long", RegValue::kMaxBytes + 1));
    RegKey key("Software\\Zorbel\\Outlook", Store::Binary, RegKey::CurrentUser);
    EXPECT_EQ(key["Fits"].AsString().size(), RegValue::kMaxBytes);
    // The refused value keeps its four initial zero bytes. c_str() stops at the first and gives an
    // empty text, while AsString() returns all four.
    EXPECT_EQ(key["Long"].c_str(), "");
    EXPECT_EQ(key["Long"].AsString(), std::string(4, '\0'));
}

TEST_F(RegKeyTest, TextWithItsNulReadsWithTheNulAsBytesAndWithoutAsText)
{
    ASSERT_TRUE(Store::createKey(Store::CurrentUser, "Software\\Zorbel"));
    // The explicit length of 4 keeps the NUL in the stored bytes; built from the literal alone,
    // the string would end after "abc".
    ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel", "ProfileEntryId",
                                  Store::Value{Store::Text, std::string("abc\0", 4)}));
    RegKey key("Software\\Zorbel", Store::Text, RegKey::CurrentUser);
    RegValue value = key["ProfileEntryId"];
    EXPECT_EQ(value.AsString(), std::string("abc\0", 4));
    EXPECT_EQ(value.c_str(), "abc");
}

TEST_F(RegKeyTest, AssignedValuesAreWrittenInTheKeysTypeWhenTheyGo)
{
    {
        RegKey key("Software\\Zorbel\\Outlook", Store::Binary, RegKey::CurrentUser);
        RegValue oos = key["OOS"];
        oos = "TRUE";
        // Assignment only changes the RegValue, so the key must still be missing here. The write
        // comes from the destructor at the end of the scope, which also creates the key.
        EXPECT_FALSE(Store::keyExists(Store::CurrentUser, "Software\\Zorbel\\Outlook")) << "written too early";
        EXPECT_EQ(oos.c_str(), "TRUE") << "an assigned value is not read";
    }
    Store::Value stored;
    ASSERT_TRUE(Store::readValue(Store::CurrentUser, "Software\\Zorbel\\Outlook", "OOS", stored));
    EXPECT_EQ(stored.type, Store::Binary);
    EXPECT_EQ(stored.data, "TRUE") << "four bytes, no NUL";
    {
        RegKey key("Software\\Zorbel", Store::Text, RegKey::CurrentUser);
        RegValue id = key["ProfileEntryId"];
        id = std::string("p1");
        // The locals go in reverse order, so copy writes first and id then writes the same bytes
        // again.
        RegValue copy = id;  // the copy is dirty too; writing twice is harmless
    }
    ASSERT_TRUE(Store::readValue(Store::CurrentUser, "Software\\Zorbel", "ProfileEntryId", stored));
    EXPECT_EQ(stored.type, Store::Text);
    // A Text value gains its NUL in write(), so "p1" is stored as three bytes, whereas the Binary
    // "TRUE" above stayed at four.
    EXPECT_EQ(stored.data, std::string("p1\0", 3)) << "texts keep their NUL";
}

TEST_F(RegKeyTest, SelectorsMapToTheStoresHives)
{
    struct Row
    {
        int selector;
        bool usable;
        Store::Hive hive;
    };
    // Selectors 1, 4 and 5 are refused. 7 and -1 lie outside the enum and fall to the current
    // user.
    const Row rows[] = {
        {0, true, Store::ClassesRoot}, {1, false, Store::CurrentUser},  {2, true, Store::CurrentUser},
        {3, true, Store::LocalMachine}, {4, false, Store::CurrentUser}, {5, false, Store::CurrentUser},
        {7, true, Store::CurrentUser},  {-1, true, Store::CurrentUser},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selector);
        // The start value is also the hive expected in the refused rows, since a refused selector
        // must leave the argument as it was.
        Store::Hive hive = Store::CurrentUser;
        EXPECT_EQ(RegKey::HiveFromSelector(row.selector, hive), row.usable);
        EXPECT_EQ(hive, row.hive);
    }
}

TEST_F(RegKeyTest, HivesTheStoreLacksReadEmptyAndRefuseWrites)
{
    ASSERT_TRUE(Store::createKey(Store::CurrentUser, "Software\\Zorbel"));
    // This 9 in the user's hive is what a forgotten usable check would find: the Place of a
    // refused selector still names CurrentUser, so the reads below would give 9 instead of 0 and
    // "Other" would be written here.
    ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel", "UserNo", Store::dword(9)));
    for (int selector : {RegKey::CurrentConfig, RegKey::Users, RegKey::DynData}) {
        SCOPED_TRACE(selector);
        RegKey key("Software\\Zorbel", Store::Dword, selector);
        EXPECT_EQ(key["UserNo"].AsDword(), 0u);
        RegValue value = key["Other"];
        value = "x";
        // The refused write leaves the value dirty, so the destructor tries once more and must be
        // refused as well.
        value.Flush();
    }
    Store::Value stored;
    EXPECT_FALSE(Store::readValue(Store::CurrentUser, "Software\\Zorbel", "Other", stored));
    RegKey selector7("Software\\Zorbel", Store::Dword, 7);
    EXPECT_EQ(selector7["UserNo"].AsDword(), 9u);
}

TEST_F(RegKeyTest, TheMachinesHiveIsReadOnly)
{
    RegKey missing("Software\\Zorbel\\Location\\", Store::Text, RegKey::LocalMachine);
    EXPECT_EQ(missing["Application"].c_str(), "") << "no machine hive";

    ASSERT_TRUE(Store::createKey(Store::CurrentUser, "Software\\Zorbel\\Location"));
    ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel\\Location", "Application",
                                  Store::text("/opt/zorbel/zorbel")));
    makeMachineHiveFromUser();
    // The path ends in a backslash although the key was created without one; both forms have to
    // name the same key.
    RegKey key("Software\\Zorbel\\Location\\", Store::Text, RegKey::LocalMachine);
    EXPECT_EQ(key["Application"].c_str(), "/opt/zorbel/zorbel");
    {
        RegValue value = key["Application"];
        // At the end of the scope the destructor calls write(), which returns false for
        // LocalMachine before it reaches the store.
        value = "/tmp/other";
    }
    // A fresh key and value make the check read the store again instead of an assigned text.
    RegKey again("Software\\Zorbel\\Location", Store::Text, RegKey::LocalMachine);
    EXPECT_EQ(again["Application"].c_str(), "/opt/zorbel/zorbel");
}

}
}

namespace wexmar {
namespace {

TEST_F(RegKeyTest, ApplicationPathIsTheMachinesTrimmedValue)
{
    EXPECT_EQ(Utilities::GetApplicationPath(), "");
    ASSERT_TRUE(Store::createKey(Store::CurrentUser, "Software\\Zorbel\\Location"));
    // The 21 bytes are the 18 of the path, a space on each side and the NUL; none of the last
    // three may appear in the result.
    ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel\\Location", "Application",
                                  Store::Value{Store::Text, std::string(" /opt/zorbel/zorbel \0", 21)}));
    EXPECT_EQ(Utilities::GetApplicationPath(), "") << "the user's hive is not the machine's";
    makeMachineHiveFromUser();
    EXPECT_EQ(Utilities::GetApplicationPath(), "/opt/zorbel/zorbel");
}

}
}
