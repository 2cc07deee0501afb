// Two processes, each running the binding for one user against the stand-in
// of the central service on loopback, at a tenth of the time.
#include "tlineprocess.h"
#include "tloopbacktcpport.h"
#include "tservicestandin.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace {

class BindingProcessesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        standIn = std::make_unique<TServiceStandIn>(
            true, std::vector<TServiceStandIn::Account>{{"za", "a@x.org", "pa", "Ann", "A"},
                                                         {"zb", "b@x.org", "pb", "Bob", "B"}});
        ASSERT_TRUE(standIn->running());
    }

    std::unique_ptr<TLineProcess> host(const std::string& zorbelId, const std::string& password)
    {
        auto made = std::make_unique<TLineProcess>(
            ZORBEL_TP2PBINDINGHOST, std::vector<std::string>{standIn->baseUrl(), zorbelId, password},
            std::vector<std::string>{TServiceStandIn::pkiEnvironment(), "ZORBEL_TIME_SCALE=0.1",
                                     "ZORBEL_P2P_LISTEN_HOST=127.0.0.1",
                                     "ZORBEL_P2P_LISTEN_PORT=" + std::to_string(TLoopbackTcpPort::freePort()),
                                     "ZORBEL_PEER_CERTIFICATE_KEY=" + TServiceStandIn::dsaPublicKeyFile(),
                                     "ZORBEL_P2P_ALLOW_LOCAL_PEERS=1", "ZORBEL_PORT_OFFSET=0"});
        EXPECT_EQ(made->waitFor("ready"), "ready");
        return made;
    }

    static std::string ask(TLineProcess& process, const std::string& line, const std::string& answer)
    {
        process.send(line);
        return process.waitFor(answer, std::chrono::seconds(30));
    }

    // Both users enabled, B receiving, both advertisements at the service.
    void connect(TLineProcess& a, TLineProcess& b)
    {
        ASSERT_EQ(ask(b, "enable", "enabled "), "enabled 1");
        ASSERT_EQ(ask(b, "receive", "receiving"), "receiving");
        ASSERT_EQ(ask(b, "publish", "published "), "published 200");
        ASSERT_EQ(ask(a, "enable", "enabled "), "enabled 1");
        ASSERT_EQ(ask(a, "publish", "published "), "published 200");
    }

    // Both registered with their user lines ("user <id> <granted> <granting>")
    // and enabled, their advertisements at the service; the users' servers
    // read their pipes.
    void connectUsers(TLineProcess& a, const std::string& userA, TLineProcess& b, const std::string& userB)
    {
        ASSERT_EQ(ask(b, userB, "user "), userB.substr(0, 7));
        ASSERT_EQ(ask(a, userA, "user "), userA.substr(0, 7));
        ASSERT_EQ(ask(b, "enable", "enabled "), "enabled 1");
        ASSERT_EQ(ask(b, "publish", "published "), "published 200");
        ASSERT_EQ(ask(a, "enable", "enabled "), "enabled 1");
        ASSERT_EQ(ask(a, "publish", "published "), "published 200");
    }

    // Sends until B gets it: B believes A only once it has looked A up,
    // which A's first message makes it do. The "sent" line and B's "got" line.
    static std::pair<std::string, std::string> deliver(TLineProcess& a, TLineProcess& b, const std::string& send)
    {
        for (int attempt = 0; attempt < 12; ++attempt) {
            const std::string sent = ask(a, send, "sent ");
            const std::string got = b.waitFor("got ", std::chrono::seconds(5));
            if (!got.empty())
                return {sent, got};
        }
        return {};
    }

    std::unique_ptr<TServiceStandIn> standIn;
};
}

TEST_F(BindingProcessesTest, AnEnvelopeOfTenThousandBytesReachesTheUserPipeWholeWithItsSender)
{
    auto b = host("zb", "pb");
    auto a = host("za", "pa");
    connect(*a, *b);
    const auto delivered = deliver(*a, *b, "send zb 0 10000");
    ASSERT_EQ(delivered.first.substr(0, 11), "sent 10000 ");
    EXPECT_EQ(delivered.second, "got " + delivered.first.substr(5) + " za");
}

TEST_F(BindingProcessesTest, AGroupSendToAUserWithoutAGlobalListIsDropped)
{
    auto b = host("zb", "pb");
    auto a = host("za", "pa");
    connect(*a, *b);
    // status 3: dropped.
    EXPECT_EQ(ask(*a, "sendgroup zb", "status "), "status 3");
    ask(*a, "send zb 1 300", "sent ");
    // User messages after it arrive; the group one never does.
    const auto delivered = deliver(*a, *b, "send zb 0 400");
    EXPECT_EQ(delivered.second.substr(0, 8), "got 400 ");
    EXPECT_EQ(b->count("got 300 "), 0);
}

TEST_F(BindingProcessesTest, TheGrantingUsersGroupLeadsAndTheGrantedUserFollowsItsHeartbeat)
{
    auto b = host("zb", "pb");
    auto a = host("za", "pa");
    // B grants A free/busy; A is granted by B.
    connectUsers(*a, "user ua - zb", *b, "user ub za -");
    EXPECT_EQ(ask(*b, "group zb", "group "), "group zb LEADER");
    EXPECT_EQ(ask(*a, "group zb", "group "), "group zb HELLO");
    // B's heartbeats go out every 12 s (at a tenth of the time) once it has found A.
    const bool following = waitUntil(
        [&] {
            if (ask(*a, "group zb", "group ") == "group zb FOLLOWER")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return false;
        },
        std::chrono::seconds(120));
    EXPECT_TRUE(following);
    EXPECT_EQ(ask(*b, "group zb", "group "), "group zb LEADER") << "the own group never follows";
}

TEST_F(BindingProcessesTest, ARequestReachesTheOtherUsersServerAndItsAnswerComesBackLive)
{
    auto b = host("zb", "pb");
    auto a = host("za", "pa");
    connectUsers(*a, "user ua - -", *b, "user ub - -");
    // B's server believes A once it has looked A up, which A's first send
    // makes it do; the query is sent again until then (6 s apart at a tenth).
    a->send("query zb");
    EXPECT_EQ(a->waitFor("answered ", std::chrono::seconds(60)), "answered 200");
}

TEST_F(BindingProcessesTest, ACertificateForAnotherPeerKeepsTheNetworkOff)
{
    auto a = host("za", "pa");
    EXPECT_EQ(ask(*a, "enable other", "enabled "), "enabled 0");
    EXPECT_TRUE(waitUntil([&] {
        return a->errorCount("Unable to set peer certificate, possibly the clock on the host machine is wrong") >= 1;
    }));
    EXPECT_EQ(ask(*a, "enable", "enabled "), "enabled 1");
}
