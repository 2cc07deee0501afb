/*
 * Checks the form of session ids and the life of a session from login to its end. Accounts are
 * stored first, then a SessionMgr built on that account manager checks logins against them.
 */
#include "coretestsupport.h"

#include "core/sessionmgr.h"

#include <cctype>
#include <set>

TEST(SessionIdTest, FortyDecimalDigitsThatDoNotRepeat)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = SessionMgr::newSessionId();
        ASSERT_EQ(id.size(), 40u);
        EXPECT_NE(id[0], '0');
        for (char c : id)
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)));
        // The insertion reports false for a value already in the set, so a repeated id fails.
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST_F(AccountTest, SessionsAreReusedPerUserAndTakenBackNewestFirst)
{
    TAccountMgr accounts;
    std::string fb;
    ASSERT_TRUE(accounts.addUser("User0001", account("ann@example.com", "pw1"), fb));
    ASSERT_TRUE(accounts.addUser("User0002", account("bob@example.com", "pw2"), fb));
    SessionMgr sessions(accounts);
    EXPECT_EQ(sessions.logoff(), "");
    EXPECT_EQ(sessions.getSessionCount(), "0");
    EXPECT_EQ(sessions.getNewestSessionId(), "");

    // The text shows whether a refused login writes to its output argument; it must not.
    std::string untouched = "x";
    EXPECT_EQ(sessions.login("ann@example.com", "wrong", untouched), 401);
    EXPECT_EQ(untouched, "x");
    EXPECT_EQ(sessions.getSessionCount(), "0");

    std::string ann, again, bob;
    ASSERT_EQ(sessions.login("ann@example.com", "pw1", ann), 200);
    ASSERT_EQ(sessions.login("ann@example.com", "pw1", again), 200);
    // A second login of the same user gets the session already open, so the count stays at 1.
    EXPECT_EQ(again, ann);
    EXPECT_EQ(sessions.getSessionCount(), "1");
    ASSERT_EQ(sessions.login("bob@example.com", "pw2", bob), 200);
    EXPECT_NE(bob, ann);
    EXPECT_EQ(sessions.getNewestSessionId(), bob);
    EXPECT_EQ(sessions.getUserId(ann), "User0001");
    EXPECT_EQ(sessions.getUserId(bob), "User0002");
    // The last three are near misses of a valid id. A comparison by number would accept the added
    // space or zero, so the ids must be matched as exact text.
    for (const std::string& bad : {std::string(""), std::string("0"), std::string("1"), " " + ann, "0" + ann,
                                   ann.substr(1)})
        EXPECT_FALSE(sessions.isValidSession(bad)) << bad;

    // Logoff takes back the newest, whoever asks.
    EXPECT_EQ(sessions.logoff(), bob);
    EXPECT_FALSE(sessions.isValidSession(bob));
    EXPECT_TRUE(sessions.isValidSession(ann));
    EXPECT_EQ(sessions.getSessionCount(), "1");
    std::string bobAgain;
    ASSERT_EQ(sessions.login("bob@example.com", "pw2", bobAgain), 200);
    // The id taken back by the logoff is not given out again.
    EXPECT_NE(bobAgain, bob);

    sessions.endSessionsOf("User0001");
    EXPECT_FALSE(sessions.isValidSession(ann));
    EXPECT_TRUE(sessions.isValidSession(bobAgain));
}
