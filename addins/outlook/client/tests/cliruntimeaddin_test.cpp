/*
 * Runs the real client against a scripted runtime that records each request and answers with the
 * status its callback returns. The fixture gives a test a fresh folder and token count; the test
 * then stores an account, starts the client with the runtime's user number and checks the recorded
 * requests, the client's flags or the stored values. Whether the runtime counts as up is decided
 * by a named lock, which a test must take before start because the client's constructor looks at
 * it once.
 */
#include "client/tcliruntimeaddin.h"

#include "base/ttimings.h"
#include "link/transport/taddinchannels.h"
#include "platform/datemath.h"
#include "platform/tdataprotection.h"
#include "platform/tnamedlock.h"
#include "platform/tregistrystore.h"

#include "scriptedclientruntime.h"
#include "tlogcapture.h"
#include "ttempfolder.h"
#include "twaituntil.h"
#include "twirecorpus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wexmar {
namespace {
using Store = TRegistryStore;
using test::ScriptedRuntime;
const char* const kOutlook = "Software\\Zorbel\\Outlook";

// Tells log-ins from session requests by the type attribute, so a script can answer the two
// differently.
bool isLogin(const std::string& request)
{
    return request.find("Type=\"/Login\"") != std::string::npos;
}

class Client : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        ::setenv(TDataProtection::kRootVariable, (root + "/cfg").c_str(), 1);
        // The count is static and would carry over from test to test; starting from 0 makes the
        // first log-in yield tok1, which the tests expect by name.
        ScriptedRuntime::tokens() = 0;
    }
    void TearDown() override
    {
        // Some tests never fill this member, and an early assertion can leave it empty too.
        if (client) {
            client->Stop();
            client->Terminate();
        }
        // The client goes before the variable and the folder, so that nothing it does while
        // closing meets a missing root.
        client.reset();
        ::unsetenv(TDataProtection::kRootVariable);
        removeFolder(root);
    }
    void storeAccount(const std::string& email, const std::string& pwd)
    {
        // As the desktop shell writes them.
        ASSERT_TRUE(Store::createKey(Store::CurrentUser, kOutlook));
        ASSERT_TRUE(Store::writeValue(Store::CurrentUser, kOutlook, "EMail", Store::text(email)));
        ASSERT_TRUE(Store::writeValue(Store::CurrentUser, kOutlook, "PWD", Store::text(pwd)));
    }
    void start(int32_t userNo)
    {
        // The user number selects the request port, so it has to be the scripted runtime's own for
        // the two to meet.
        client = std::make_unique<TCliRuntimeAddin>(userNo);
        ASSERT_TRUE(client->Initialize());
        client->Start();
    }
    std::string stored(const char* name)
    {
        // Reads the store directly and not through the client, so a test sees what was really
        // written and not a value held in memory.
        Store::Value value;
        Store::readValue(Store::CurrentUser, kOutlook, name, value);
        return value.data;
    }
    static TCliRuntimeAddin::SessionBuilder showUI()
    {
        return [](const std::string& id) { return TIfRuntimeAddin::showUI(id); };
    }

    std::string root;
    test::PrivateRuntimeDir dir;
    std::unique_ptr<TCliRuntimeAddin> client;
};

TEST_F(Client, LogsInWithTheStoredAccountAndNeverLogsThePassword)
{
    TNamedLock runtimeLock(channels::kRuntimeLock);
    ASSERT_TRUE(runtimeLock.tryAcquire());
    // The ampersand makes the password need XML escaping, which the check on the first request
    // relies on.
    storeAccount("ann@example.com", TDataProtection::protect("s3cr&t"));
    ScriptedRuntime runtime([](const std::string&) { return "SUCCESS"; });
    TLogCapture transportLog("trn.rtaddin");
    TLogCapture interfaceLog("int.rt");
    start(runtime.userNo());

    EXPECT_TRUE(client->sendSessionAndCheck(showUI()));
    const auto requests = runtime.requests();
    // One call makes two requests: the log-in that no held session forces, then ShowUI with the
    // token it brought.
    ASSERT_EQ(2u, requests.size());
    EXPECT_NE(std::string::npos, requests[0].find("<Pwd>s3cr&amp;t</Pwd>")) << requests[0];
    EXPECT_NE(std::string::npos, requests[0].find("<Email>ann@example.com</Email>"));
    EXPECT_NE(std::string::npos, requests[1].find("Type=\"/Session/tok1/ShowUI\""));
    EXPECT_TRUE(transportLog.contains("<Pwd>***</Pwd>", "TRACE"));
    // Looks for the part before the ampersand, so that the password is found whether it was logged
    // raw or escaped.
    EXPECT_EQ(std::string::npos, (transportLog.all() + interfaceLog.all()).find("s3cr"));
}

TEST_F(Client, APasswordNotInTheSealedFormIsNotSent)
{
    TNamedLock runtimeLock(channels::kRuntimeLock);
    ASSERT_TRUE(runtimeLock.tryAcquire());
    storeAccount("ann@example.com", "plain");
    ScriptedRuntime runtime([](const std::string&) { return "SUCCESS"; });
    start(runtime.userNo());
    // The runtime is up here, so the refusal comes from the stored form alone, before anything is
    // sent.
    EXPECT_FALSE(client->login());
    EXPECT_EQ("", client->sessionId());
    EXPECT_TRUE(runtime.requests().empty());
}

TEST_F(Client, TheHandshakeIsAsyncAndWaitsForNothing)
{
    TNamedLock runtimeLock(channels::kRuntimeLock);
    ASSERT_TRUE(runtimeLock.tryAcquire());
    storeAccount("ann@example.com", TDataProtection::protect("pw"));
    ScriptedRuntime runtime([](const std::string& request) {
        return request.find("Handshake") != std::string::npos ? "" : "SUCCESS";
    });
    start(runtime.userNo());
    // No session is needed, so this goes out ahead of the log-in and is request 0 of the three
    // below.
    client->handshake();
    EXPECT_TRUE(client->sendSessionAndCheck(showUI()));
    const auto requests = runtime.requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_NE(std::string::npos, requests[0].find("Type=\"/Handshake\""));
    EXPECT_NE(std::string::npos, requests[0].find("<Async/>"));
}

TEST_F(Client, WithoutARuntimeRequestsAreDroppedAndTheEarliestChangeIsKept)
{
    storeAccount("ann@example.com", TDataProtection::protect("pw"));
    ScriptedRuntime runtime([](const std::string&) { return "SUCCESS"; });
    start(runtime.userNo());
    EXPECT_FALSE(client->isRuntimeUp());
    // Both the log-in and the request itself are dropped, which is why the runtime has recorded
    // nothing and the flag is set.
    EXPECT_FALSE(client->sendSessionAndCheck(showUI()));
    EXPECT_TRUE(runtime.requests().empty());
    EXPECT_TRUE(client->isOutOfSync());
    EXPECT_EQ("TRUE", stored("OOS"));

    // Half a day added to the date gives noon, the 12:00:00 of the stored text.
    const double early = DateMath::oleDate(2026, 3, 5) + 0.5;
    client->setItemLastModTime(early);
    // One day later, March 6, is not earlier than the stored March 5 and must leave it alone.
    client->setItemLastModTime(early + 1);
    EXPECT_EQ("March 05, 2026 12:00:00", stored("ItemLastModTime"));
    EXPECT_DOUBLE_EQ(early, client->itemLastModTime());
    client->setItemLastModTime(0);
    EXPECT_EQ("", stored("ItemLastModTime"));
}

TEST_F(Client, ARefusedSessionLogsInOnceMoreAndSendsAgainOnce)
{
    TNamedLock runtimeLock(channels::kRuntimeLock);
    ASSERT_TRUE(runtimeLock.tryAcquire());
    storeAccount("ann@example.com", TDataProtection::protect("pw"));
    // Declared ahead of the runtime, whose script holds a reference to it, and so destroyed after
    // it.
    std::atomic<int> sessionRequests{0};
    ScriptedRuntime runtime([&](const std::string& request) -> std::string {
        if (isLogin(request))
            return "SUCCESS";
        // The first session request meets a runtime restarted since the log-in.
        return ++sessionRequests == 1 ? "NOT_FOUND" : "SUCCESS";
    });
    start(runtime.userNo());
    EXPECT_TRUE(client->sendSessionAndCheck(showUI()));
    const auto requests = runtime.requests();
    // Log-in, ShowUI with tok1 refused as NOT_FOUND, second log-in, ShowUI with tok2. A fifth
    // request would mean that more than one retry was made.
    ASSERT_EQ(4u, requests.size());
    EXPECT_TRUE(isLogin(requests[0]));
    EXPECT_NE(std::string::npos, requests[1].find("/Session/tok1/ShowUI"));
    EXPECT_TRUE(isLogin(requests[2]));
    EXPECT_NE(std::string::npos, requests[3].find("/Session/tok2/ShowUI"));
}

TEST_F(Client, NoAnswerMarksTheRuntimeDown)
{
    TNamedLock runtimeLock(channels::kRuntimeLock);
    ASSERT_TRUE(runtimeLock.tryAcquire());
    storeAccount("ann@example.com", TDataProtection::protect("pw"));
    // The port listens but nobody answers: the time-out ends the wait.
    ScriptedRuntime runtime([](const std::string&) { return ""; });
    const double scale = TTimings::scale();
    // Must come before start, since the client reads its time-out in the constructor. The scale is
    // shared by the whole process, so it is put back at the end.
    TTimings::setScale(scale / 20);
    start(runtime.userNo());
    EXPECT_FALSE(client->login());
    EXPECT_FALSE(client->isRuntimeUp());
    EXPECT_TRUE(client->isOutOfSync());
    TTimings::setScale(scale);
}

TEST_F(Client, TheUserNumberMovesTheRequestPort)
{
    ASSERT_TRUE(Store::createKey(Store::CurrentUser, "Software\\Zorbel"));
    ASSERT_TRUE(Store::writeValue(Store::CurrentUser, "Software\\Zorbel", "UserNo", Store::dword(2)));
    EXPECT_EQ(2, TCliRuntimeAddin::userNumber());
    // Neither initialised nor started: the port is settled on construction.
    TCliRuntimeAddin numbered(TCliRuntimeAddin::userNumber());
    EXPECT_EQ(9252, numbered.requestPort());
}

}
}
