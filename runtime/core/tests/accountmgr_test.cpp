/*
 * Exercises the account manager and its user handles against real files. Tests add an account, act
 * through the manager or a handle, and then compare the answers with what a new manager or a
 * direct load finds on disk. They cover password checks and sealing, removal, the renewal time,
 * profiles and upgrade information.
 */
#include "coretestsupport.h"
#include "common/truntimesettings.h"

#include "platform/tdataprotection.h"
#include "tfileprobe.h"
#include "tlogcapture.h"
#include "xml/txmlfilestorage.h"

#include <filesystem>

namespace {
// Loads the record from disk, past any manager, so a test sees the stored form of the password and
// not the one in memory.
std::string storedPwd(const std::string& userId)
{
    TLocalUser::AccountSettings record;
    TLocalUser::load(userId, record);
    return record.account.pwd.get();
}
}

TEST_F(AccountTest, AnEmptyFolderHoldsNoAccount)
{
    TAccountMgr mgr;
    EXPECT_FALSE(mgr.hasAccount());
    EXPECT_EQ(mgr.getDefaultUserId(), "Error");
    TAccountMgr::UserHandle user;
    EXPECT_FALSE(mgr.findUser("User0001", user));
    TUpgradeInfoXML info;
    info.newVersionID = "keep";
    // Nothing is stored yet, so the value set beforehand must survive the call. The user id below
    // is checked in the same way after a failed sign-in.
    mgr.getUpgradeInfo(info);
    EXPECT_EQ(info.newVersionID.get(), "keep");
    std::string userId = "none";
    EXPECT_EQ(mgr.validatePassword("", "", userId), 401);
    EXPECT_EQ(userId, "none");
}

TEST_F(AccountTest, PasswordsAreCheckedExactlyAndStoredSealed)
{
    std::string fb;
    {
        TAccountMgr mgr;
        ASSERT_TRUE(mgr.addUser("User0001", account("ann@example.com", "Secret 1"), fb));
        // The user id is new, but the address is taken, and that alone makes addUser() refuse.
        EXPECT_FALSE(mgr.addUser("User0002", account("ann@example.com", "x"), fb));
    }
    TAccountMgr mgr; // a restart reads the same account back
    ASSERT_TRUE(mgr.hasAccount());
    struct Case { const char* email; const char* password; int status; };
    // One right pair, then a different case in the address, a different case in the password, an
    // empty password, an unknown address and a password with one character too many.
    for (const Case& c : {Case{"ann@example.com", "Secret 1", 200}, Case{"ANN@example.com", "Secret 1", 401},
                          Case{"ann@example.com", "secret 1", 401}, Case{"ann@example.com", "", 401},
                          Case{"bob@example.com", "Secret 1", 401}, Case{"ann@example.com", "Secret 12", 401}}) {
        std::string userId;
        EXPECT_EQ(mgr.validatePassword(c.email, c.password, userId), c.status) << c.email << " " << c.password;
        // A refused sign-in must leave the fresh string empty.
        EXPECT_EQ(userId, c.status == 200 ? "User0001" : "");
    }
    const std::string sealed = storedPwd("User0001");
    EXPECT_TRUE(TDataProtection::isProtected(sealed));
    EXPECT_EQ(sealed.find("Secret"), std::string::npos);
    // The password is sealed in the memory of the new manager too; getPassword() on the next line
    // gives the clear text back.
    EXPECT_TRUE(TDataProtection::isProtected(mgr.getUser("User0001")->getAccount().pwd.get()));
    EXPECT_EQ(mgr.getUser("User0001")->getPassword(), "Secret 1");
    // The settings, the account list and the key file may be read and written by their owner only.
    EXPECT_EQ(fileMode(detailFile("User0001")), 0600u);
    EXPECT_EQ(fileMode(listFile()), 0600u);
    EXPECT_EQ(fileMode(TDataProtection::keyFile()), 0600u);
}

TEST_F(AccountTest, AClearPasswordOfAnOldRecordIsSealedAtTheNextSave)
{
    {
        // This manager only creates the account. It is gone before the file is changed, because a
        // manager reads the settings at construction and would not see the change.
        TAccountMgr mgr;
        std::string fb;
        ASSERT_TRUE(mgr.addUser("User0001", account("ann@example.com", "pw"), fb));
    }
    TLocalUser::AccountSettings old;
    TLocalUser::load("User0001", old);
    // Puts an unsealed password straight into the stored record, as the starting point for the
    // manager made below.
    old.account.pwd = "old clear";
    auto store = TXMLFileStorage::instance().getDocument(TXMLFileStorage::Account, 0, "User0001", "");
    TSerialXML::save(*store, old);

    TAccountMgr mgr;
    std::string userId;
    EXPECT_EQ(mgr.validatePassword("ann@example.com", "old clear", userId), 200);
    // A successful check alone does not rewrite the record.
    EXPECT_EQ(storedPwd("User0001"), "old clear");
    // Changing an unrelated setting saves the whole record, and that save seals the password. The
    // clear password must still be accepted afterwards.
    mgr.getUser("User0001")->setEmailValidated(true);
    EXPECT_TRUE(TDataProtection::isProtected(storedPwd("User0001")));
    EXPECT_EQ(mgr.validatePassword("ann@example.com", "old clear", userId), 200);
    // An account set again with a sealed password keeps it, not sealed twice.
    TAccountMgr::UserHandle handle = mgr.getUser("User0001");
    TLocalUser& user = *handle;
    // The account passed in already carries the sealed password; sealing it again would make the
    // check that follows fail.
    user.setAccount(user.getAccount());
    EXPECT_EQ(mgr.validatePassword("ann@example.com", "old clear", userId), 200);
}

TEST_F(AccountTest, RemovingAUserForgetsItsFilesAndTellsTheListener)
{
    TAccountMgr mgr;
    std::vector<std::string> removed;
    mgr.setRemovalListener([&](const std::string& id) { removed.push_back(id); });
    // Set before the first addUser(), which asks this source for the address it hands back.
    mgr.setFreeBusyUrl([](const std::string& id) { return "fb:" + id; });
    std::string fb;
    ASSERT_TRUE(mgr.addUser("User0001", account("ann@example.com", "pw"), fb));
    EXPECT_EQ(fb, "fb:User0001");
    ASSERT_TRUE(mgr.addUser("User0002", account("bob@example.com", "pw"), fb));
    std::vector<std::string> ids;
    mgr.listUsers(ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"User0001", "User0002"}));
    EXPECT_EQ(mgr.getDefaultUserId(), "User0001");

    // Taken before the removal, to show at the end that the handle outlives the map entry.
    TAccountMgr::UserHandle held = mgr.getUser("User0001");
    mgr.removeUser("User0001");
    // No such user: the listener must have heard of "User0001" alone.
    mgr.removeUser("User0009");
    EXPECT_EQ(removed, (std::vector<std::string>{"User0001"}));
    EXPECT_FALSE(std::filesystem::exists(detailFile("User0001")));
    ids.clear();
    mgr.listUsers(ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"User0002"}));
    std::string userId;
    EXPECT_EQ(mgr.validatePassword("ann@example.com", "pw", userId), 401);
    // A handle still held keeps its record.
    EXPECT_EQ(held->getEmail(), "ann@example.com");
    {
        TLogCapture fatal("Zorbel.RT.ACTMGR");
        // getUser() reports a missing user by an exception, after logging the assertion at FATAL
        // with the text given to the macro.
        EXPECT_THROW(mgr.getUser("User0001"), std::exception);
        EXPECT_TRUE(fatal.contains("Assertion failed: getUser(userId,returnedUser) ", "FATAL")) << fatal.all();
    }
    // Its machine may still ask after a sign-off: an empty answer, no assertion.
    EXPECT_EQ(mgr.getZorbelId("User0001"), "");
    EXPECT_EQ(mgr.getEmail("User0001"), "");
}

TEST_F(AccountTest, RenewalIsDueWhenLessThanADayIsLeft)
{
    TAccountMgr mgr;
    std::string fb;
    ASSERT_TRUE(mgr.addUser("User0001", account("ann@example.com", "pw"), fb));
    TAccountMgr::UserHandle handle = mgr.getUser("User0001");
    TLocalUser& user = *handle;
    TLocalUser::Authentication auth;
    auth.signature = "sig";
    // The expiry is a fixed number, and needsRenewal() is given the time, so the test does not
    // depend on the clock.
    auth.expirationInSeconds.set(1000000);
    user.setRegistered("zid-1", auth);
    EXPECT_TRUE(user.isRegistered());
    EXPECT_EQ(user.getZorbelId(), "zid-1");
    // Registering also creates a folder named after the new id below the account's own.
    EXPECT_TRUE(std::filesystem::is_directory(TXMLFileStorage::basePath() + "/Accounts/User0001/Network/zid-1"));
    struct Case { int64_t now; bool due; };
    // A day is 86400 seconds. At 913600 exactly one day is left and renewal is not yet due; one
    // second later 86399 are left and it is. A time past the expiry is due as well.
    for (const Case& c : {Case{1000000 - 86401, false}, Case{1000000 - 86400, false}, Case{1000000 - 86399, true},
                          Case{1000001, true}})
        EXPECT_EQ(user.needsRenewal(c.now), c.due) << c.now;
}

TEST_F(AccountTest, RenewalIsNeverDueInATestMode)
{
    TAccountMgr mgr;
    std::string fb;
    ASSERT_TRUE(mgr.addUser("User0001", account("ann@example.com", "pw"), fb));
    TLocalUser::Authentication auth;
    auth.expirationInSeconds.set(1000000);
    mgr.getUser("User0001")->setRegistered("zid-1", auth);
    struct Case { int mode; int64_t now; bool due; };
    // In mode 0 the expiry decides. In modes 1 and 2 even a registration that ran out one second
    // ago is not due.
    const Case cases[] = {{0, 1000001, true}, {0, 1000000 - 86401, false}, {1, 1000001, false},
                          {1, 1000000 - 86401, false}, {2, 1000001, false}};
    for (const Case& c : cases) {
        // The mode is set through a static call and outlives the manager, so it is put back to 0
        // after the loop. EXPECT_EQ lets the loop go on after a mismatch, so a failed case still
        // reaches that reset.
        TRuntimeSettings::setRuntimeMode(c.mode);
        EXPECT_EQ(mgr.getUser("User0001")->needsRenewal(c.now), c.due) << c.mode << " " << c.now;
    }
    TRuntimeSettings::setRuntimeMode(0);
}

TEST_F(AccountTest, AProfileClearsTheUploadFlagAndNamesTheAccount)
{
    TAccountMgr mgr;
    std::string fb;
    ASSERT_TRUE(mgr.addUser("User0001", account("ann@example.com", "pw"), fb));
    TProfileXML profile;
    profile.firstName = "Anna";
    profile.lastName = "Lind";
    // One call has to do two things: store the profile in its own document and carry the name over
    // into the account settings. Both are read back from disk below.
    mgr.getUser("User0001")->setProfile(profile);
    TLocalUser::AccountSettings record;
    TLocalUser::load("User0001", record);
    EXPECT_TRUE(record.profileSet.get());
    EXPECT_FALSE(record.profileUploaded.get());
    EXPECT_EQ(record.account.firstName.get(), "Anna");
    TProfileXML stored;
    // The temporary store pointer lives until the end of the full expression, so the store is
    // valid throughout the load.
    TSerialXML::load(*mgr.openUserStore("User0001"), stored);
    EXPECT_EQ(stored.lastName.get(), "Lind");
    TUpgradeInfoXML info;
    info.newVersionID = "2.2";
    mgr.storeUpgradeInfo(info);
    // A fresh object, so the value can only come from the stored document.
    TUpgradeInfoXML back;
    mgr.getUpgradeInfo(back);
    EXPECT_EQ(back.newVersionID.get(), "2.2");
}
