/*
 * Follows a request from the bridge to the host function that takes it over, and the reply back to
 * the service that asked. The host function here keeps copies of what it is handed, and the tests
 * then fire the kept reply function at a moment of their choosing, with the bridge, the request or
 * the service already gone. The service is held only weakly along the way, so its lifetime is the
 * test's to decide. Sends that the host does not take must instead be answered to the service
 * before Send returns.
 */
#include "core/p2paccesspoint.h"
#include "core/p2pemptyhttpresponsexml.h"
#include "services/p2phttppostrequest.h"
#include "tlogcapture.h"
#include "transport/p2phttptransportbridge.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <thread>

namespace {
using Callback = P2PHttpTransportBridgeCallbackInterface;
const char* const kLogger = "Zorbel.P2P.NetworkLayer.P2PHttpTransportBridge";

class QueryRequest : public P2PHttpPostRequest
{
public:
    using P2PHttpPostRequest::P2PHttpPostRequest;
    std::string GetCommand() const override { return "P2PQueryAds"; }
    std::shared_ptr<TSerialXML::Leaf> CreateReply() const override
    {
        return std::make_shared<P2PEmptyHttpResponseXML>("Ads");
    }
};

struct RecordingService : Callback
{
    void OnServerReply(long status, const std::shared_ptr<TSerialXML::Leaf>& reply) override
    {
        // Replies arrive on the thread that runs the reply function, hence the lock. The tests
        // read the list without it, which holds because that thread is joined first or the reply
        // came within Send.
        std::lock_guard<std::mutex> guard(mutex);
        replies.push_back({status, reply});
    }
    std::mutex mutex;
    std::vector<std::pair<long, std::shared_ptr<TSerialXML::Leaf>>> replies;
};

// Takes requests over as the runtime does: copies what it keeps, writes the
// body out at once, and replies later from a thread of its own.
struct RecordingHost
{
    struct Taken
    {
        std::string command;
        std::string method;
        std::string body;
        P2PHttpReplyFunction replyFunction;
        // Weak, so that keeping a request does not keep its service alive; the test of a service
        // gone depends on it.
        std::weak_ptr<Callback> callback;
        // A shared copy that keeps the reply object alive after the request is gone, and lets a
        // test check that the service gets this very object.
        std::shared_ptr<TSerialXML::Leaf> reply;
    };

    P2PHttpSendFunction function()
    {
        // The lambda holds this, so the host must outlive each bridge made with its function.
        return [this](const std::string& command, const std::string& method, const TSerialXML::Leaf* body,
                      P2PHttpReplyFunction replyFunction, std::weak_ptr<Callback>* callback,
                      std::shared_ptr<TSerialXML::Leaf>* reply) {
            // The body pointer is good only during the call, as the sender frees the body
            // afterwards, so its text is taken now.
            std::ostringstream text;
            TSerialXML::writeToStream(text, *body);
            taken.push_back({command, method, text.str(), replyFunction, *callback, *reply});
            // Zero tells the bridge that the request was taken over; the refusing host further
            // down returns other values.
            return 0;
        };
    }
    void replyFromAnotherThread(Taken& request, long status)
    {
        // Joined at once, so the service has its reply, or the drop is logged, before this
        // returns; capturing by reference is fine for the same reason.
        std::thread([&] { request.replyFunction(status, &request.reply, &request.callback); }).join();
    }

    std::vector<Taken> taken;
};

// Sends one query for service through a bridge that is gone when this returns.
void sendAndForget(RecordingHost& host, const std::shared_ptr<Callback>& service)
{
    auto accessPoint = std::make_shared<P2PAccessPoint>();
    auto bridge = P2PHttpTransportBridge::Create(accessPoint, host.function());
    auto body = std::make_unique<TSerialXML::String>("Queries");
    *body = "user-9";
    auto request = std::make_unique<QueryRequest>(body.get(), service);
    // A failed ASSERT leaves only this helper, not the test calling it, so the callers check the
    // number of taken requests again before they index it.
    ASSERT_TRUE(bridge->Send(*request));
}
}

TEST(P2PHttpTransportBridge, WithoutAHostFunctionNothingIsSent)
{
    TLogCapture log(kLogger);
    auto bridge = P2PHttpTransportBridge::Create(std::make_shared<P2PAccessPoint>(), nullptr);
    TSerialXML::String body("Queries");
    EXPECT_FALSE(bridge->Send(QueryRequest(&body, {})));
    EXPECT_TRUE(log.texts().empty());
}

TEST(P2PHttpTransportBridge, TheHostGetsTheRequestAsItsServiceMadeIt)
{
    TLogCapture log(kLogger);
    RecordingHost host;
    auto service = std::make_shared<RecordingService>();
    sendAndForget(host, service);
    ASSERT_EQ(host.taken.size(), 1u);
    EXPECT_EQ(host.taken[0].command, "P2PQueryAds");
    EXPECT_EQ(host.taken[0].method, "POST");
    EXPECT_NE(host.taken[0].body.find("<Queries>user-9</Queries>"), std::string::npos) << host.taken[0].body;
    EXPECT_EQ(host.taken[0].callback.lock(), service);
    ASSERT_TRUE(host.taken[0].reply);
    EXPECT_STREQ(host.taken[0].reply->name(), "Ads");
    EXPECT_TRUE(log.contains("Sending HTTP request\n", "DEBUG"));
}

TEST(P2PHttpTransportBridge, ALateReplyReachesTheServiceWithItsStatusUnchanged)
{
    // Success, error, zero and negative codes alike must come through as they are, with no mapping
    // on the way.
    for (long status : {200L, 204L, 299L, 404L, 500L, 0L, -1L}) {
        RecordingHost host;
        auto service = std::make_shared<RecordingService>();
        sendAndForget(host, service);  // request, body and bridge are gone now
        ASSERT_EQ(host.taken.size(), 1u);
        host.replyFromAnotherThread(host.taken[0], status);
        ASSERT_EQ(service->replies.size(), 1u) << status;
        EXPECT_EQ(service->replies[0].first, status);
        EXPECT_EQ(service->replies[0].second, host.taken[0].reply);
    }
}

TEST(P2PHttpTransportBridge, AReplyForAServiceGoneIsDropped)
{
    TLogCapture log(kLogger);
    RecordingHost host;
    auto accessPoint = std::make_shared<P2PAccessPoint>();
    auto bridge = P2PHttpTransportBridge::Create(accessPoint, host.function());
    auto service = std::make_shared<RecordingService>();
    TSerialXML::String body("Queries");
    // Two requests are handed over, so that one can be answered while the bridge lives and the
    // other after it is gone.
    bridge->Send(QueryRequest(&body, service));
    bridge->Send(QueryRequest(&body, service));
    // This was the last strong reference: from here the weak pointers kept by the host no longer
    // lock.
    service.reset();

    host.replyFromAnotherThread(host.taken[0], 200);
    EXPECT_TRUE(log.contains("Callback weak_ptr became invalid", "WARN"));
    // The first reply has already logged its warning, so the second is judged by the line count
    // staying the same.
    const size_t linesWithBridge = log.texts().size();
    bridge.reset();
    host.replyFromAnotherThread(host.taken[1], 200);
    EXPECT_EQ(log.texts().size(), linesWithBridge) << "nothing is logged once the bridge is gone";
}

TEST(P2PHttpTransportBridge, ARequestNotHandedOnComesBackAtOnceAsNotSent)
{
    TSerialXML::String body("Queries");
    int hostCalls = 0;
    // Returns 1 and then 2, never zero, so each call is a refusal. The count is captured by
    // reference and thus shared by the copies made for the loop and the bridge.
    P2PHttpSendFunction refusingHost = [&](const std::string&, const std::string&, const TSerialXML::Leaf*,
                                           P2PHttpReplyFunction, std::weak_ptr<Callback>*,
                                           std::shared_ptr<TSerialXML::Leaf>*) { return ++hostCalls; };
    for (const P2PHttpSendFunction& host : {P2PHttpSendFunction(), refusingHost}) {
        TLogCapture log(kLogger);
        auto bridge = P2PHttpTransportBridge::Create(std::make_shared<P2PAccessPoint>(), host);
        auto service = std::make_shared<RecordingService>();
        EXPECT_FALSE(bridge->Send(QueryRequest(&body, service)));
        ASSERT_EQ(service->replies.size(), 1u);
        EXPECT_EQ(service->replies[0].first, Callback::kNotSent);
        EXPECT_EQ(service->replies[0].second, nullptr);
        // With no service given there is nobody to tell: Send just fails, and this must not be
        // logged as a service that went away.
        EXPECT_FALSE(bridge->Send(QueryRequest(&body, {})));
        EXPECT_FALSE(log.contains("Callback weak_ptr became invalid"));
    }
    // Only the second round has a host function, and it is called once for each of the two sends.
    EXPECT_EQ(hostCalls, 2);
}
