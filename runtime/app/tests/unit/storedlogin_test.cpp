// The login the mail-client add-in reads, as both programs store it: the
// writer, the store of an account as it is now, and the program without
// windows storing it when the account gets its profile, as the shell does.
#include "app/loggingtaskbarsvr.h"
#include "app/tstoredlogin.h"
#include "core/taccountmgr.h"
#include "core/truntimeroot.h"
#include "core/ttaskbarclient.h"
#include "core/ttaskfsm.h"
#include "platform/tdataprotection.h"
#include "platform/tregistrystore.h"
#include "tdatafolderenvironment.h"
#include "tlogcapture.h"
#include "ttempfolder.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace {
using Store = TRegistryStore;

const char* const kUser = "User0001";

// Gives each test a settings root of its own in a temporary folder, so the store is empty at the
// start and the user's real one is not touched. The accounts, though, live in the process-wide
// root and must be taken out by hand.
class StoredLoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testDataRoot().empty());
        folder = makeTempFolder();
        ASSERT_FALSE(folder.empty());
        ::setenv(TDataProtection::kRootVariable, (folder + "/config").c_str(), 1);
        TDataProtection::setKeyFile("");
    }
    void TearDown() override
    {
        // Done while the folder is still in place; an account left in the singleton would be met
        // by the next test's addUser.
        TRuntimeRoot::instance().getAccountMgr().removeUser(kUser);
        ::unsetenv(TDataProtection::kRootVariable);
        removeFolder(folder);
    }

    // "<type>:<data>" of a value of the current user's store, or "absent".
    static std::string value(const char* key, const char* name)
    {
        Store::Value found;
        if (!Store::readValue(Store::CurrentUser, key, name, found))
            return "absent";
        // A text "x" reads as "1:x", so one comparison checks the type together with the data.
        return std::to_string(found.type) + ":" + found.data;
    }
    static std::string pwd()
    {
        Store::Value found;
        return Store::readValue(Store::CurrentUser, TStoredLogin::kOutlookKey, "PWD", found) ? found.data : "";
    }
    // The clear password of the store's "PWD"; "" when it is not sealed or does not open.
    static std::string opened()
    {
        // pwd() is read twice, once for the mark and once for the opening; && binds before ?:, so
        // the clear text is returned only if both succeed.
        std::string clear;
        return TDataProtection::isProtected(pwd()) && TDataProtection::unprotect(pwd(), clear) ? clear : "";
    }
    // Reads the store's file itself, past the store's own reader, to see what really lies on the
    // disk.
    static std::string fileText()
    {
        std::ifstream in(Store::fileOf(Store::CurrentUser));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // ASSERT needs a function returning void, and a failure leaves just this helper: the calling
    // test goes on without the account.
    static void addAnn(const std::string& password)
    {
        TAccountXML account;
        account.pwd = password;
        account.email.pri = "ann@example.com";
        std::string freeBusy;
        ASSERT_TRUE(TRuntimeRoot::instance().getAccountMgr().addUser(kUser, account, freeBusy));
    }
    static TAccountMgr::UserHandle ann() { return TRuntimeRoot::instance().getAccountMgr().getUser(kUser); }

    std::string folder;
};
}

TEST_F(StoredLoginTest, WritesEachValueWhereTheAddinReadsItWithThePasswordSealed)
{
    const std::string sealed = TDataProtection::protect("pw 2");
    // 300 letters and the 12 characters of "@example.com" give 312, which must come back uncut.
    const std::string longEmail = std::string(300, 'a') + "@example.com";
    const struct Row
    {
        const char* what;
        std::string password;
        std::string email;
        std::string clear;
    } rows[] = {
        {"clear", "pw 1", "ann@example.com", "pw 1"},
        {"sealed already", sealed, "ann@example.com", "pw 2"},
        {"a long address", "pw 3", longEmail, "pw 3"},
    };
    TLogCapture log("Zorbel.App");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(TStoredLogin::write(row.password, row.email, "https://profile/x", getLogger("Zorbel.App")));
        EXPECT_EQ(value(TStoredLogin::kOutlookKey, "EMail"), "1:" + row.email);
        EXPECT_EQ(opened(), row.clear);
        if (row.password == sealed) {
            EXPECT_EQ(pwd(), sealed) << "a sealed password is kept as it is";
        }
        EXPECT_EQ(value(TStoredLogin::kOutlookKey, "SIGNOUT"), "3:" + Store::dword(1).data);
        EXPECT_EQ(value(TStoredLogin::kZorbelKey, "SURL"), "1:https://profile/x");
        EXPECT_EQ(fileText().find("pw%20"), std::string::npos) << "a password is stored in clear";
    }
    EXPECT_EQ(log.all().find("pw "), std::string::npos) << "a password was logged";

    // Nowhere to write: false, with an error.
    ::setenv(TDataProtection::kRootVariable, (Store::fileOf(Store::CurrentUser) + "/below-a-file").c_str(), 1);
    // The root now lies below a regular file, where no folder can be made, so the write must fail.
    // TearDown still removes the right folder, as it goes by the member and not by the variable.
    EXPECT_FALSE(TStoredLogin::write("pw 1", "ann@example.com", "", getLogger("Zorbel.App")));
    EXPECT_TRUE(log.contains("Fail to set registry outlook key", "ERROR"));
}

TEST_F(StoredLoginTest, StoresTheAccountAsItIsNowAndLeavesTheSameValuesAlone)
{
    // No such account: nothing is written.
    EXPECT_FALSE(TStoredLogin::storeAccount(kUser));
    EXPECT_FALSE(Store::keyExists(Store::CurrentUser, TStoredLogin::kOutlookKey));

    addAnn("pw 1");
    ann()->setSecureProfileUrl("https://profile/ann");
    // The rows are steps of one story and their order counts: each starts from the store and the
    // account the former one left. The third sets "pw 2", which is why the later rows expect it
    // though they do not change the account's password.
    const struct Row
    {
        const char* what;
        std::function<void()> before;
        std::string clear;
        bool rewritten;
    } rows[] = {
        {"first store", [] {}, "pw 1", true},
        {"nothing changed", [] {}, "pw 1", false},
        {"a changed password",
         [] {
             TAccountXML account = ann()->getAccount();
             account.pwd = "pw 2";
             ann()->setAccount(account);
         },
         "pw 2", true},
        {"another address in the store",
         [] { Store::writeValue(Store::CurrentUser, TStoredLogin::kOutlookKey, "EMail", Store::text("bob@example.com")); },
         "pw 2", true},
        {"a clear password in the store",
         [] { Store::writeValue(Store::CurrentUser, TStoredLogin::kOutlookKey, "PWD", Store::text("pw 2")); }, "pw 2",
         true},
        {"a changed profile address", [] { ann()->setSecureProfileUrl("https://profile/new"); }, "pw 2", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.before();
        // New for each row, so a line logged for an earlier row cannot count as a rewrite in this
        // one.
        TLogCapture log("Zorbel.RT.ACTMGR");
        ASSERT_TRUE(TStoredLogin::storeAccount(kUser));
        EXPECT_EQ(value(TStoredLogin::kOutlookKey, "EMail"), "1:ann@example.com");
        EXPECT_EQ(opened(), row.clear);
        // The values look the same after a rewrite and after a store left alone; the log line is
        // what tells the two apart.
        EXPECT_EQ(log.contains("the login of User0001 is stored", "INFO"), row.rewritten);
        EXPECT_EQ(value(TStoredLogin::kZorbelKey, "SURL"), "1:" + ann()->getSecureProfileUrl());
    }
    // The store holds the account's own sealed form.
    EXPECT_EQ(pwd(), ann()->getAccount().pwd.get());
}

TEST_F(StoredLoginTest, TheProgramWithoutWindowsStoresItWhenTheAccountGetsItsProfile)
{
    addAnn("pw 1");
    LoggingTaskbarSvr shell;
    ASSERT_TRUE(shell.Initialize());
    shell.Start();
    TTaskbarClient client(kUser);
    ASSERT_TRUE(client.Initialize());
    client.Start();
    TLogCapture log("Zorbel.App");
    // Sends the state to the shell and waits until it is logged by name, since the line need not
    // be there yet when sendRequest() returns; false if the wait runs out.
    auto told = [&](int state) {
        client.sendRequest(std::make_unique<TTaskbarClient::StateChangeRequest>(state));
        const std::string name = TStateField::stateName(state);
        return waitUntil([&] { return log.contains("<State>" + name + "</State>"); });
    };
    // Even CONNECTED does not store the login: the key must stay absent until the profile state.
    for (int state : {TTaskFsm::UNREGISTERED, TTaskFsm::SERVER_SIGNIN, TTaskFsm::WAITING_FOR_CONNECT,
                      TTaskFsm::CONNECTED}) {
        ASSERT_TRUE(told(state)) << state;
        EXPECT_FALSE(Store::keyExists(Store::CurrentUser, TStoredLogin::kOutlookKey)) << state;
    }
    // The store is read right after the state's line appears, so the login must be stored before
    // that line is logged.
    ASSERT_TRUE(told(TTaskFsm::GETTING_PROFILE_FROM_SERVER));
    EXPECT_EQ(value(TStoredLogin::kOutlookKey, "EMail"), "1:ann@example.com");
    EXPECT_EQ(opened(), "pw 1");
    client.Stop();
}
