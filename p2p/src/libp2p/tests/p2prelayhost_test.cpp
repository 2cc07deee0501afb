// A relay server R holding at most one lease, its relay client C and a
// sender A, one p2ppeerhost each, logging at INFO.
#include "p2ppeerhostfixture.h"
#include "tloopbacktcpport.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {
const std::string kA(32, 'a');
const std::string kC(32, 'c');
const std::string kR(32, 'e');
const std::string kX(32, 'f');

class RelayHostTest : public PeerHostTest
{
protected:
    // R relays for C, which listens and receives "Svc"; A knows both.
    void SetUp() override
    {
        r = host(kR, "ur", "0.1", {"ZORBEL_LOG_LEVEL=INFO"});
        c = host(kC, "uc", "0.1", environmentC);
        a = host(kA, "ua", "0.1", {"ZORBEL_LOG_LEVEL=INFO"});
        portR = listen(*r);
        portC = receiver(*c);
        r->send("relayserver 1");
        ASSERT_EQ(r->waitFor("relayserver "), "relayserver 1");
        teach(*c, kR, portR, "ur +relay");
        c->send("relayclient on");
        ASSERT_EQ(c->waitFor("relayclient "), "relayclient on");
        ASSERT_TRUE(askUntil(*c, "myad", "myad relay " + kR + " isrelay 0"));
        teach(*a, kR, portR, "ur");
        teach(*a, kC, portC, "uc +via=" + kR);
    }

    // A case may sign C in at the stand-in of the service.
    std::vector<std::string> environmentC{"ZORBEL_LOG_LEVEL=INFO"};
    std::unique_ptr<TLineProcess> r, c, a;
    int portR = 0;
    int portC = 0;
};

// C signed in at the stand-in, which records the advertisements C stores.
class RelayHostServiceTest : public RelayHostTest
{
protected:
    RelayHostServiceTest()
    {
        environmentC.push_back("ZORBEL_TEST_SERVICE=" + std::to_string(standIn.port()) + " pw-uc");
    }
    // Whether the stand-in received a "P2PStoreAds" with an "Ad" holding every text.
    bool storedAd(const std::vector<std::string>& texts)
    {
        return waitUntil(
            [&] {
                for (const auto& entry : standIn.received()) {
                    if (entry["types"] != nlohmann::json::array({"P2PStoreAds"}))
                        continue;
                    const std::string body = entry["body"].get<std::string>();
                    for (size_t at = body.find("<Ad>"); at != std::string::npos; at = body.find("<Ad>", at + 1)) {
                        const std::string ad = body.substr(at, body.find("</Ad>", at) - at);
                        bool all = true;
                        for (const auto& text : texts)
                            all = all && ad.find(text) != std::string::npos;
                        if (all)
                            return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(60));
    }

    TServiceStandIn standIn{true, {{"uc", "uc@x.org", "pw-uc", "F", "L"}}};
};
}

TEST_F(RelayHostTest, AClientThatStoppedListeningIsReachedThroughItsRelayWhichKeepsItsConnection)
{
    EXPECT_EQ(ask(*r, "myad", "myad "), "myad relay - isrelay 1");
    EXPECT_EQ(ask(*r, "keepalive " + kC, "keepalive "), "keepalive " + kC + " 1");
    const std::string status = ask(*r, "status", "status ");
    EXPECT_NE(status.find("|Relay Server - on|Relay server status|issued 1 out of 1 leases|lease " + kC + " "),
              std::string::npos)
        << status;
    EXPECT_NE(ask(*c, "status", "status ").find("|Relay Client - on|Relay client status|valid lease to " + kR),
              std::string::npos);

    c->send("unlisten");
    ASSERT_EQ(c->waitFor("unlistened"), "unlistened");
    // A relay passes on nothing under a name that is not its sender's.
    a->send("sendas " + kX + " " + kC + " Svc forged");
    a->send("senduser uc Svc hello");
    const std::string line = c->waitFor("got 0 ");
    EXPECT_EQ(line.substr(0, 11 + kA.size()), "got 0 Svc " + kA + " ") << line;
    EXPECT_EQ(line.substr(line.size() - 6), " hello") << line;
    EXPECT_TRUE(waitUntil([&] { return r->errorCount("Received message from PID:" + kX) >= 1; }));
    EXPECT_TRUE(waitUntil([&] { return r->errorCount("Received message for another peer UID: uc PID: " + kC) >= 1; }));
    EXPECT_EQ(c->count("got 0 "), 1);
    EXPECT_EQ(c->errorCount("Received message from PID:" + kA), 0) << "C believed its relay";
}

TEST_F(RelayHostTest, ARelayAtItsMaximumRefusesAndPassesNothingOnForAPeerWithoutLease)
{
    receive(*a, "Svc");
    a->send("lease " + kR);
    EXPECT_EQ(a->waitFor("leaseanswer "), "leaseanswer " + kR + " 2 0");
    // C reaches A only through R, which holds no lease of A's.
    const uint16_t closed = TLoopbackTcpPort::freePort();
    ASSERT_NE(closed, 0);
    teach(*c, kA, closed, "ua +via=" + kR);
    c->send("watchads");
    EXPECT_FALSE(c->waitFor("watching").empty());
    c->send("sendpeer " + kA + " Svc unrelayed");
    EXPECT_TRUE(waitUntil([&] {
        return r->errorCount("Asked to send the message through the relay but no relay lease") >= 1;
    }));
    // The sender is told that A's advertisement no longer holds.
    EXPECT_EQ(c->waitFor("invalid "), "invalid " + kR + " " + kA);
    // Over the same connection a forwarded message would have gone first.
    r->send("sendpeer " + kA + " Svc marker");
    EXPECT_NE(a->waitFor("got 0 ").find(" marker"), std::string::npos);
    EXPECT_EQ(a->count("got 0 "), 1);
}

TEST_F(RelayHostTest, StoppingTheRelayServerCancelsTheLeaseAndTheClientsAdLosesItsRelay)
{
    r->send("relayserver 0");
    ASSERT_EQ(r->waitFor("relayserver "), "relayserver 0");
    EXPECT_EQ(ask(*r, "myad", "myad "), "myad relay - isrelay 0");
    EXPECT_TRUE(waitUntil([&] { return c->errorCount("Received request to cancel lease") == 1; }));
    EXPECT_TRUE(askUntil(*c, "myad", "myad relay - isrelay 0"));
    EXPECT_NE(ask(*c, "status", "status ").find("|Relay client status|no valid leases|"), std::string::npos);
    // Without its lease R is no longer believed to speak for others.
    r->send("sendas " + kX + " " + kC + " Svc late");
    r->send("sendpeer " + kC + " Svc marker");
    EXPECT_NE(c->waitFor("got 0 ").find(" marker"), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return c->errorCount("Received message from PID:" + kX) >= 1; }));
    EXPECT_EQ(c->count("got 0 "), 1);
}

TEST_F(RelayHostServiceTest, TheAdvertisementTheClientStoresAtTheServiceNamesItsRelay)
{
    ASSERT_TRUE(standIn.running());
    EXPECT_TRUE(storedAd({"<PeerId>" + kC + "</PeerId>", "<Relays><PeerId>" + kR + "</PeerId></Relays>"}));
}
