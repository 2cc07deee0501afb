// Registration, sign-on and sign-off through the browser interface server,
// with the stand-in of the central web service deciding on new passwords.
#include "uisessiontest.h"

#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "tdatafolderenvironment.h"
#include "tlogcapture.h"
#include "tservicestandin.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "webservice/tclizorbelserver.h"
#include "xml/txmldoc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {
class SigninVerbTest : public UiSessionTest
{
protected:
    void SetUp() override
    {
        UiSessionTest::SetUp();
        scaleTimings(0.05);
        forgetAccounts();
    }
    void TearDown() override
    {
        forgetAccounts();
        client.reset();
        standin.reset();
        UiSessionTest::TearDown();
    }

    // The result of findUser() is not looked at, so tests check the handle before using it. The
    // default id belongs to the first account made, whoever it is for: after Bob signs on to an
    // empty store, user() is Bob.
    static TAccountMgr::UserHandle user(const std::string& id = kAnn)
    {
        TAccountMgr::UserHandle handle;
        TRuntimeRoot::instance().getAccountMgr().findUser(id, handle);
        return handle;
    }

    // The web-service client on the stand-in, over HTTPS with the test CA.
    void startService(const std::vector<TServiceStandIn::Account>& accounts)
    {
        standin.reset(new TServiceStandIn(true, accounts));
        ASSERT_TRUE(standin->running());
        TTransportHttpClientSideTx::setCaFile(TServiceStandIn::caFile());
        TCliZorbelServer::Settings settings;
        settings.secureUrl = standin->baseUrl();
        settings.plainUrl = "http://127.0.0.1:" + std::to_string(standin->port()) + "/plain";
        client.reset(new TCliZorbelServer(settings));
        ASSERT_TRUE(client->Initialize());
        client->Start();
    }

    // Counts types, not requests: one entry listing Signin and something else plus one listing
    // Signin alone give 2. Entries pile up until clearReceived().
    int signInsAsked()
    {
        int count = 0;
        for (const auto& entry : standin->received())
            for (const auto& type : entry["types"])
                count += type == "Signin" ? 1 : 0;
        return count;
    }

    // How often the user's machine has handled the event, counted once
    // everything posted before has been handled (a marker event follows it
    // through the mailbox).
    int handled(TLogCapture& log, const std::string& eventName)
    {
        auto count = [&log](const std::string& text) {
            int n = 0;
            for (const std::string& line : log.texts())
                n += line.find(text) != std::string::npos ? 1 : 0;
            return n;
        };
        const std::string marker = "handling EVENT_INCOMING_REQUEST_ACK in state";
        // Taken before the post: with 3 marker lines so far, the wait ends at the 4th, and by then
        // the events posted earlier have left the mailbox.
        const int before = count(marker);
        TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(kAnn);
        EXPECT_NE(machine, nullptr);
        if (!machine)
            return -1;
        machine->postEvent(new TTaskFsm::TaskEvent(TTaskFsm::EVENT_INCOMING_REQUEST_ACK));
        EXPECT_TRUE(waitUntil([&] { return count(marker) > before; }));
        // The words around the name keep a longer event name with the same beginning from being
        // counted. The number covers the whole life of the log, so a caller that wants one
        // request's share subtracts an earlier count.
        return count("handling " + eventName + " in state");
    }

    std::unique_ptr<TServiceStandIn> standin;
    std::unique_ptr<TCliZorbelServer> client;
};
}

TEST_F(SigninVerbTest, RegisterStoresAccountAndProfileAndHandsThemToTheMachine)
{
    TLogCapture log("Zorbel.RT.TSKFSM");
    const std::string registration =
        "<Registration><Account><Pwd>pw-r</Pwd><FirstName>Ann</FirstName><LastName>Lee</LastName>"
        "<Email><Pri>Ann@Example.com</Pri><Alts/></Email></Account>"
        "<Profile><FirstName>x</FirstName><LastName>y</LastName></Profile></Registration>";
    ASSERT_EQ(server->ask("/Register", "POST", registration), 200);
    EXPECT_TRUE(server->answers("FreeBusyURL"));
    EXPECT_TRUE(TRuntimeRoot::instance().getAccountMgr().hasAccount());
    auto ann = user();
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->getEmail(), "ann@example.com");
    EXPECT_TRUE(ann->checkPassword("pw-r"));
    EXPECT_TRUE(ann->isProfileSet());
    // The profile carries the account's names.
    TXMLDoc profile("Profile");
    ASSERT_TRUE(TRuntimeRoot::instance().getAccountMgr().openUserStore(kAnn)->read(profile));
    EXPECT_EQ(profile.getValue("/Profile/FirstName"), "Ann");
    EXPECT_EQ(profile.getValue("/Profile/LastName"), "Lee");
    EXPECT_EQ(handled(log, "EVENT_USER_REGISTERED"), 1);

    // A second registration changes nothing.
    const std::string other =
        "<Registration><Account><Pwd>pw-b</Pwd><FirstName>Bob</FirstName><LastName>Ray</LastName>"
        "<Email><Pri>bob@example.com</Pri><Alts/></Email></Account><Profile/></Registration>";
    // Bob's address is new, so the 409 comes from there being an account at all, not from a
    // duplicate address. The event count below stays at 1 because it includes the first
    // registration.
    EXPECT_EQ(server->ask("/Register", "POST", other), 409);
    EXPECT_FALSE(TRuntimeRoot::instance().getAccountMgr().hasUserWithEmail("bob@example.com"));
    EXPECT_TRUE(user()->checkPassword("pw-r"));
    EXPECT_EQ(handled(log, "EVENT_USER_REGISTERED"), 1);
}

TEST_F(SigninVerbTest, SignOnWithoutAnAccountMakesOneAndAsksItsMachineToSignIn)
{
    TLogCapture log("Zorbel.RT.TSKFSM");
    // Without a password nothing is created, so the store is still empty for the next request.
    EXPECT_EQ(server->ask("/Signon", "POST", loginBody("bob@example.com", "")), 401);
    EXPECT_FALSE(TRuntimeRoot::instance().getAccountMgr().hasAccount());

    ASSERT_EQ(server->ask("/Signon", "POST", loginBody("Bob@Example.com", "pw-b")), 200);
    const std::string token = server->answer("ZorbelToken");
    EXPECT_EQ(token.size(), 40u);
    // The id is the one given to the first account, here Bob's.
    EXPECT_EQ(TRuntimeRoot::instance().getSessionMgr().getUserId(token), kAnn);
    auto bob = user();
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->getEmail(), "bob@example.com");
    EXPECT_TRUE(bob->checkPassword("pw-b"));
    // A sign-on brings no names, so the account is made with tmp for both.
    EXPECT_EQ(bob->getAccount().firstName.get(), "tmp");
    EXPECT_EQ(bob->getAccount().lastName.get(), "tmp");
    // The log spans both requests, so 1 also shows that the refused one posted nothing.
    EXPECT_EQ(handled(log, "EVENT_USER_LOGIN"), 1);
}

TEST_F(SigninVerbTest, SignOnWithAStoredAccountNeverLocksTheOwnerOut)
{
    // The service knows Ann with the password she changed to elsewhere.
    startService({{"z1", "ann@example.com", "new-pw", "Ann", "Lee"}});
    TLogCapture log("Zorbel.RT.TSKFSM");
    struct Case
    {
        std::string name;
        std::string email;
        std::string password;
        nlohmann::json control;
        int status;
        std::string storedAfter;
        int serviceAsked;
        int signInPosted;
    };
    // An explicit empty object, as a default-constructed nlohmann::json would be null.
    const nlohmann::json none = nlohmann::json::object();
    const nlohmann::json serviceDown = {{"fail", {{"Signin", {{"http", 503}}}}}};
    // In the row with the accepted password, new-pw differs from the stored old-pw, so the service
    // is asked once and agrees, new-pw replaces old-pw and one sign-in is posted. With the service
    // failing, the same password gives 401 and old-pw stays. Another address or an empty password
    // is refused without asking the service.
    const Case cases[] = {
        {"stored password", "ann@example.com", "old-pw", none, 200, "old-pw", 0, 1},
        {"address in capitals", "ANN@Example.COM", "old-pw", none, 200, "old-pw", 0, 1},
        {"password the service refuses", "ann@example.com", "bad-pw", none, 401, "old-pw", 1, 0},
        {"password the service accepts", "ann@example.com", "new-pw", none, 200, "new-pw", 1, 1},
        {"service failing", "ann@example.com", "new-pw", serviceDown, 401, "old-pw", 1, 0},
        {"another address", "bob@example.com", "new-pw", none, 401, "old-pw", 0, 0},
        {"empty password", "ann@example.com", "", none, 401, "old-pw", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetAccounts();
        addAccount(kAnn, "ann@example.com", "old-pw", "Ann", "Lee");
        standin->setControl(c.control);
        standin->clearReceived();
        // The log covers all rows, so the events so far are subtracted below. Taking the count
        // also drains the mailbox, so an event of the previous row cannot slip into this one.
        const int postedBefore = handled(log, "EVENT_USER_LOGIN");

        ASSERT_EQ(server->ask("/Signon", "POST", loginBody(c.email, c.password)), c.status);
        if (c.status == 200)
            EXPECT_EQ(TRuntimeRoot::instance().getSessionMgr().getUserId(server->answer("ZorbelToken")), kAnn);
        else
            EXPECT_EQ(server->answer("ZorbelToken"), "");
        auto ann = user();
        ASSERT_TRUE(ann);
        EXPECT_EQ(ann->getEmail(), "ann@example.com");
        EXPECT_TRUE(ann->checkPassword(c.storedAfter));
        EXPECT_EQ(ann->checkPassword("old-pw"), c.storedAfter == "old-pw");
        // The owner can still get in with whatever is stored. Both counts below are taken after
        // this login, so they also show that /Login neither asks the service nor posts
        // EVENT_USER_LOGIN.
        EXPECT_EQ(server->ask("/Login", "POST", loginBody("ann@example.com", c.storedAfter)), 200);
        EXPECT_EQ(signInsAsked(), c.serviceAsked);
        EXPECT_EQ(handled(log, "EVENT_USER_LOGIN") - postedBefore, c.signInPosted);
    }
}

TEST_F(SigninVerbTest, SignOffForgetsTheSessionsAccountOnly)
{
    addAccount(kAnn, "ann@example.com", "pw-a", "Ann", "Lee");
    addAccount("User0002", "bob@example.com", "pw-b", "Ann", "Lee");
    ASSERT_EQ(server->ask("/Login", "POST", loginBody("ann@example.com", "pw-a")), 200);
    const std::string ann = server->answer("ZorbelToken");
    // Bob's session is the newest one.
    ASSERT_EQ(server->ask("/Login", "POST", loginBody("bob@example.com", "pw-b")), 200);
    const std::string bob = server->answer("ZorbelToken");
    // Fetched while the account exists and read again after it is gone, so the test relies on the
    // machine outliving its account.
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(kAnn);
    ASSERT_NE(machine, nullptr);
    machine->requestState(TTaskFsm::SERVER_SIGNIN);
    ASSERT_TRUE(waitUntil([&] { return machine->getStateType() == TTaskFsm::SERVER_SIGNIN; }));

    // Ann's token is the older one, so the sign-off has to go by the token in the path and not by
    // the latest session.
    EXPECT_EQ(server->ask("/Session/" + ann + "/Signoff", "POST"), 200);
    // The machine left its state (whose exit may still need the account to
    // sign its goodbye to the service) before the account went.
    EXPECT_EQ(machine->getStateType(), TTaskFsm::UNREGISTERED);
    EXPECT_FALSE(TRuntimeRoot::instance().getAccountMgr().hasUserWithEmail("ann@example.com"));
    EXPECT_FALSE(std::filesystem::exists(testDataRoot() + "/Zorbel/tdata/Accounts/" + kAnn));
    EXPECT_TRUE(std::filesystem::exists(testDataRoot() + "/Zorbel/tdata/Accounts/User0002"));
    EXPECT_TRUE(waitUntil([&] { return machine->getStateType() == TTaskFsm::UNREGISTERED; }));
    SessionMgr& sessions = TRuntimeRoot::instance().getSessionMgr();
    EXPECT_FALSE(sessions.isValidSession(ann));
    EXPECT_TRUE(sessions.isValidSession(bob));
    // The account is gone, hence 401 for its credentials; the session is gone too, hence 404 for
    // its path.
    EXPECT_EQ(server->ask("/Login", "POST", loginBody("ann@example.com", "pw-a")), 401);
    EXPECT_EQ(server->ask("/Session/" + ann + "/Signoff", "POST"), 404);
}

TEST_F(SigninVerbTest, EveryPathThatMakesChangesOrProvesTheCredentialsStoresTheLogin)
{
    // The service knows Ann with the password she changed to elsewhere.
    startService({{"z1", "ann@example.com", "new-pw", "Ann", "Lee"}});
    const std::string registration =
        "<Registration><Account><Pwd>pw-r</Pwd><FirstName>Ann</FirstName><LastName>Lee</LastName>"
        "<Email><Pri>ann@example.com</Pri><Alts/></Email></Account><Profile/></Registration>";
    struct Case
    {
        std::string name;
        bool stored;  // Ann's account with "old-pw" before the request
        std::string path;
        std::string body;
        int status;
        // What the store is to take from the account when asked: "" for not asked.
        std::string storedPassword;
    };
    // In the row with a new password, old-pw is stored and the service accepts new-pw, so the seam
    // must see new-pw; it would see old-pw if it were asked before the account is updated. Refused
    // rows expect no call, even when an account exists.
    const Case cases[] = {
        {"registration", false, "/Register", registration, 200, "pw-r"},
        {"registration refused", true, "/Register", registration, 409, ""},
        {"sign-on making the account", false, "/Signon", loginBody("ann@example.com", "pw-s"), 200, "pw-s"},
        {"sign-on with the stored password", true, "/Signon", loginBody("ann@example.com", "old-pw"), 200, "old-pw"},
        {"sign-on with a new password", true, "/Signon", loginBody("ann@example.com", "new-pw"), 200, "new-pw"},
        {"sign-on the service refuses", true, "/Signon", loginBody("ann@example.com", "bad-pw"), 401, ""},
        {"sign-on without a password", false, "/Signon", loginBody("ann@example.com", ""), 401, ""},
        {"login", true, "/Login", loginBody("ANN@example.com", "old-pw"), 200, "old-pw"},
        {"login refused", true, "/Login", loginBody("ann@example.com", "bad-pw"), 401, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetAccounts();
        if (c.stored)
            addAccount(kAnn, "ann@example.com", "old-pw", "Ann", "Lee");
        // Cleared after addAccount(), so that only the request's own effect is left.
        RecordingSeams::instance().clear();
        ASSERT_EQ(server->ask(c.path, "POST", c.body), c.status);
        // Asked once the account holds the credentials the request brought.
        const std::vector<std::string> asked = RecordingSeams::instance().storedLogins();
        if (c.storedPassword.empty())
            EXPECT_TRUE(asked.empty());
        else
            EXPECT_EQ(asked, std::vector<std::string>{std::string(kAnn) + ":" + c.storedPassword});
    }
}
