#include "platform/tdataprotection.h"
#include "platform/tregistrystore.h"
#include "registrykey.h"
#include "shellregistry.h"
#include "tlogcapture.h"
#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
using Store = TRegistryStore;

class ShellRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempFolder();
        ::setenv(TDataProtection::kRootVariable, (folder + "/config").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv(TDataProtection::kRootVariable);
        removeFolder(folder);
    }
    std::string fileText()
    {
        std::ifstream in(Store::fileOf(Store::CurrentUser));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string folder;
    ShellRegistry registry;
};

struct Login
{
    bool read;
    std::string email;
    std::string password;
};

Login readLogin(ShellRegistry& registry)
{
    Login login;
    bool signOut = false;
    login.read = registry.readStoredLogin(login.email, login.password, signOut);
    return login;
}
}

TEST_F(ShellRegistryTest, OptionsReadAsTheRegistryHasThem)
{
    struct Row
    {
        bool key;
        int value;  // -1: none; 2: a text value
        bool runAtStartup;
    };
    const Row rows[] = {{false, -1, false}, {true, -1, true}, {true, 1, true}, {true, 0, false}, {true, 2, false}};
    for (const Row& row : rows) {
        TearDown();
        SetUp();
        if (row.key) {
            ASSERT_TRUE(Store::createKey(Store::CurrentUser, ShellRegistry::kOptionsKey));
        }
        if (row.value == 0 || row.value == 1) {
            ASSERT_TRUE(Store::writeValue(Store::CurrentUser, ShellRegistry::kOptionsKey, "StartZorbelAsWindowsStart",
                                          Store::dword(row.value)));
        }
        if (row.value == 2) {
            ASSERT_TRUE(Store::writeValue(Store::CurrentUser, ShellRegistry::kOptionsKey, "StartZorbelAsWindowsStart",
                                          Store::text("yes")));
        }
        EXPECT_EQ(registry.readOptions().general.runAtStartup.get(), row.runAtStartup) << row.key << row.value;
    }
}

TEST_F(ShellRegistryTest, StoredLoginEdgeCases)
{
    const std::string outlook = ShellRegistry::kOutlookKey;
    struct Row
    {
        const char* what;
        std::string email;
        Store::Value pwd;
        bool hasPassword;
        bool read;
    };
    const Row rows[] = {
        {"sealed", "ann@example.com", Store::text(TDataProtection::protect("pw 1")), true, true},
        {"empty e-mail", "", Store::text(TDataProtection::protect("pw 1")), true, false},
        {"clear text", "ann@example.com", Store::text("pw 1"), false, false},
        {"binary", "ann@example.com", Store::Value{Store::Binary, TDataProtection::protect("pw 1")}, false, false},
        {"number", "ann@example.com", Store::dword(7), false, false},
        {"sealed empty", "ann@example.com", Store::text(TDataProtection::protect("")), false, false},
        {"tampered", "ann@example.com", Store::text(TDataProtection::protect("pw 1") + "A"), false, false},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(Store::createKey(Store::CurrentUser, outlook));
        ASSERT_TRUE(Store::writeValue(Store::CurrentUser, outlook, "EMail", Store::text(row.email)));
        ASSERT_TRUE(Store::writeValue(Store::CurrentUser, outlook, "PWD", row.pwd));
        EXPECT_EQ(registry.hasStoredPassword(), row.hasPassword) << row.what;
        const Login login = readLogin(registry);
        EXPECT_EQ(login.read, row.read) << row.what;
        if (row.read) {
            EXPECT_EQ(login.password, "pw 1");
        }
    }
    // No key at all: nothing stored, and asking makes no key.
    TearDown();
    SetUp();
    EXPECT_FALSE(registry.hasStoredPassword());
    EXPECT_FALSE(readLogin(registry).read);
    EXPECT_FALSE(Store::keyExists(Store::CurrentUser, outlook));
}

TEST_F(ShellRegistryTest, StoreLoginSealsWritesAtAnyLengthAndReportsFailures)
{
    TLogCapture log("Zorbel.App");
    const std::string longEmail = std::string(300, 'a') + "@example.com";
    ASSERT_TRUE(registry.storeLogin("pw 1", longEmail, "https://profile/x"));
    const Login login = readLogin(registry);
    EXPECT_TRUE(login.read);
    EXPECT_EQ(login.email, longEmail);
    EXPECT_EQ(login.password, "pw 1");
    EXPECT_EQ(fileText().find("pw%201"), std::string::npos) << "the password is stored in clear";
    EXPECT_EQ(log.all().find("pw 1"), std::string::npos) << "the password was logged";
    RegistryKey key;
    ASSERT_TRUE(key.setKey(ShellRegistry::kOutlookKey, false));
    EXPECT_EQ(key.readBool("SIGNOUT", 0), 1u);
    EXPECT_EQ(key.getDataType("SIGNOUT"), Store::Binary);
    ASSERT_TRUE(key.setKey(ShellRegistry::kZorbelKey, false));
    EXPECT_EQ(key.readString("SURL", ""), "https://profile/x");

    // A sealed password is kept as it is.
    const std::string sealed = TDataProtection::protect("pw 2");
    ASSERT_TRUE(registry.storeLogin(sealed, "ann@example.com", ""));
    ASSERT_TRUE(key.setKey(ShellRegistry::kOutlookKey, false));
    EXPECT_EQ(key.readString("PWD", ""), sealed);

    // Nowhere to write: false, with an error.
    ::setenv(TDataProtection::kRootVariable, (Store::fileOf(Store::CurrentUser) + "/below-a-file").c_str(), 1);
    EXPECT_FALSE(registry.storeLogin("pw 1", "ann@example.com", ""));
    EXPECT_TRUE(log.contains("Fail to set registry outlook key", "ERROR"));
}

TEST_F(ShellRegistryTest, KeyWrapperRootsPathsAndTypes)
{
    RegistryKey key;
    EXPECT_FALSE(key.setRootKey(RegistryKey::Users));
    EXPECT_TRUE(key.setRootKey(RegistryKey::CurrentUser));
    EXPECT_FALSE(key.setKey("\\Software\\Zorbel", true)) << "a leading backslash";
    EXPECT_FALSE(key.setKey("Software\\Zorbel\\Options", false)) << "never made without canCreate";
    EXPECT_FALSE(Store::keyExists(Store::CurrentUser, "Software\\Zorbel\\Options"));
    EXPECT_FALSE(key.writeString("x", "y")) << "no current path";
    ASSERT_TRUE(key.setKey("Software\\Zorbel", true));
    EXPECT_TRUE(key.writeString("S", "text"));
    EXPECT_EQ(key.getDataType("S"), Store::Text);
    EXPECT_EQ(key.getDataType("missing"), 0);
    EXPECT_EQ(key.readBool("missing", 7), 7u);
    EXPECT_EQ(key.readString("missing", "d"), "d");
    EXPECT_TRUE(key.deleteValue("S"));
    EXPECT_TRUE(key.setKey("", false));
    EXPECT_EQ(key.currentPath(), "");
    EXPECT_TRUE(key.keyExists("SOFTWARE\\ZORBEL"));
}

TEST_F(ShellRegistryTest, TheUserNumberIsPublishedForTheAddin)
{
    ShellRegistry registry;
    for (uint32_t userNo : {2u, 0u, 40u}) {
        ASSERT_TRUE(registry.publishUserNumber(userNo));
        TRegistryStore::Value value;
        ASSERT_TRUE(TRegistryStore::readValue(TRegistryStore::CurrentUser, ShellRegistry::kZorbelKey, "UserNo", value));
        EXPECT_EQ(TRegistryStore::Dword, value.type);
        EXPECT_EQ(userNo, TRegistryStore::toDword(value.data));
    }
}
