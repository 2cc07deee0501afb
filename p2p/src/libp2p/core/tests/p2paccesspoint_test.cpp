/*
 * Tests the access point as the holder of the main thread pool and as the place where services
 * find each other. Shutdown is checked with a host function that records the requests it is given
 * and with tasks that count their runs: the request must go out before the pool is terminated, and
 * no task may run. A captured log supplies the order of events and the messages expected. Services
 * stay owned by whoever made them, so they vanish from the access point when that owner lets go.
 */
#include "base/threadpool.h"
#include "core/p2paccesspoint.h"
#include "tlogcapture.h"
#include "transport/p2phttptransportbridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

namespace {
const char* const kLogger = "Zorbel.P2P.ServiceLayer.P2PAccessPoint";

struct CountingTask : ThreadPoolCallbackInterface
{
    void ThreadPoolCallback() override { ++runs; }
    std::atomic<int> runs{0};
};

// What the host function saw, copied out during the call so that the test can examine it after the
// shutdown.
struct HostCall
{
    std::string command;
    std::string method;
    std::string body;
    bool callbackSet;
    std::string replyName;
    bool poolTerminatingAlready;
};
}

TEST(P2PAccessPoint, DatabaseManagerFallsBackToOneOwnManager)
{
    TLogCapture log(kLogger);
    P2PAccessPoint accessPoint;
    TDatabaseMgr* first = accessPoint.GetDatabaseManager();
    ASSERT_NE(first, nullptr);
    // The second call must return the manager made by the first, and must not log the error again.
    EXPECT_EQ(accessPoint.GetDatabaseManager(), first);
    int errors = 0;
    for (const auto& line : log.lines())
        errors += line.level == "ERROR" && line.text == "Access point not provided with TDatabaseMgr";
    EXPECT_EQ(errors, 1);
}

TEST(P2PAccessPoint, StopAllServicesAnnouncesTheShutdownOnceBeforeStoppingAndRunsNothingAfter)
{
    TLogCapture log(kLogger);
    auto accessPoint = std::make_shared<P2PAccessPoint>();
    accessPoint->GetMyInfo()->SetPeerId(P2PPeerId("0123456789abcdef0123456789abcdef"));
    accessPoint->GetMyInfo()->SetPrimaryUserId(P2PUserId("user-1"));
    std::vector<HostCall> calls;
    auto host = [&](const std::string& command, const std::string& method, const TSerialXML::Leaf* body,
                    P2PHttpReplyFunction, std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
                    std::shared_ptr<TSerialXML::Leaf>* reply) {
        std::ostringstream text;
        TSerialXML::writeToStream(text, *body);
        // The log is read at the moment of the call, so the last field tells whether pool
        // termination had already begun when the request went out.
        calls.push_back({command, method, text.str(), !callback->expired(), *reply ? (*reply)->name() : "",
                         log.contains("Terminating main application thread pool")});
        return 0;
    };
    auto bridge = P2PHttpTransportBridge::Create(accessPoint, host);
    accessPoint->SetHttpTransportBridge(bridge);

    auto task = std::make_shared<CountingTask>();
    // A paused pool holds the task without running it, so the task is still waiting when the
    // shutdown comes.
    accessPoint->GetThreadPool()->SetPaused(true);
    accessPoint->GetThreadPool()->AddTask(ThreadPoolTask(255, task, nullptr));
    accessPoint->StopAllServices();
    // A second task is offered after the shutdown and then the pause is lifted; a count of 0 at
    // the end covers both the waiting task and the late one.
    accessPoint->GetThreadPool()->AddTask(ThreadPoolTask(255, task, nullptr));
    accessPoint->GetThreadPool()->SetPaused(false);

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, "P2PShutdown");
    EXPECT_EQ(calls[0].method, "POST");
    EXPECT_NE(calls[0].body.find("<unused>0123456789abcdef0123456789abcdef</unused>"), std::string::npos)
        << calls[0].body;
    // The user id was set as well, but it must not appear in the request.
    EXPECT_EQ(calls[0].body.find("user-1"), std::string::npos);
    EXPECT_FALSE(calls[0].callbackSet);
    EXPECT_EQ(calls[0].replyName, "P2P_EMPTY_HTTP_RESPONSE");
    EXPECT_FALSE(calls[0].poolTerminatingAlready);
    EXPECT_TRUE(log.contains("Finished StopAllServices", "INFO"));
    EXPECT_EQ(task->runs, 0);
}

TEST(P2PAccessPoint, StopAllServicesOfALibraryNeverStartedStopsThePool)
{
    TLogCapture log(kLogger);
    P2PAccessPoint accessPoint;
    auto task = std::make_shared<CountingTask>();
    // Due an hour from now, so it cannot come up during the test and has to be discarded by the
    // stop. No bridge is set here, so there is no host to tell.
    accessPoint.GetThreadPool()->AddTask(ThreadPoolTask(task, apr_time_now() + apr_time_from_sec(3600), nullptr));
    accessPoint.StopAllServices();
    EXPECT_TRUE(log.contains("Finished terminating main application thread pool", "DEBUG"));
    EXPECT_EQ(accessPoint.GetThreadPool()->workerCount(), 0);
    EXPECT_EQ(accessPoint.GetThreadPool()->queueLength(), 0u);
    EXPECT_EQ(task->runs, 0);
}

TEST(P2PAccessPoint, AServiceReleasedByItsOwnerIsGone)
{
    auto accessPoint = std::make_shared<P2PAccessPoint>();
    // No host function is needed, since this test sends nothing.
    auto bridge = P2PHttpTransportBridge::Create(accessPoint, nullptr);
    accessPoint->SetHttpTransportBridge(bridge);
    EXPECT_EQ(accessPoint->GetHttpTransportBridge(), bridge);
    bridge.reset();
    EXPECT_EQ(accessPoint->GetHttpTransportBridge(), nullptr);
    EXPECT_EQ(accessPoint->GetTransport(), nullptr);
    EXPECT_FALSE(accessPoint->HasRelayServer());
}
