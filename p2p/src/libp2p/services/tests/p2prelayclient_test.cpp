/*
 * Takes a relay client through its life: idle, started without a candidate, holding a lease, and
 * losing it by a stop or by failed connection checks. The fixture offers it a relay server, waits
 * until the lease request reaches the transport, and passes a grant back as an incoming message. A
 * held lease then shows in the relay settings of the access point's own info, which the tests read
 * together with the log and the status text. The client works in the background, so its effects
 * are awaited rather than checked at once.
 */
#include "base/ttimestamp.h"
#include "p2prelaytestsupport.h"
#include "services/p2pleaseplayer.h"
#include "services/p2pleaserequest.h"
#include "services/p2pleaseresponse.h"
#include "services/p2prelayclient.h"
#include "services/p2prelayserviceids.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
const char* const kLogger = "Zorbel.P2P.ServiceLayer.P2PRelayClient";
const std::string kClient(32, 'c');
const std::string kRelay(32, 'r');

class RelayClientTest : public RelayTest
{
protected:
    RelayClientTest() : RelayTest(kClient) {}
    void TearDown() override
    {
        // Comes before the base's teardown, so that the client no longer runs while what it uses
        // is taken down. Stopping it a second time does no harm.
        client->Stop();
        RelayTest::TearDown();
    }
    static std::shared_ptr<P2PLeasePlayer> relay()
    {
        return std::make_shared<P2PLeasePlayer>(P2PGenericId(kRelay), P2PPeerId(kRelay));
    }
    // The relay's grant of a lease ending seconds from now, once it was asked.
    void granted(int64_t seconds)
    {
        // The client must already be started, as a stopped one ignores the server. A failed ASSERT
        // in here leaves only this helper, and the calling test goes on.
        client->AddRelayServer(relay());
        ASSERT_TRUE(waitUntil([&] { return transport->count() > 0; }));
        const std::shared_ptr<P2PMessage> request = transport->messages().front();
        EXPECT_EQ(request->GetServiceId().ToString(), P2PRelayServiceIds::kLeaseServer);
        EXPECT_EQ(request->Source().GetPeerId().ToString(), kClient);
        EXPECT_EQ(request->Destination().GetPeerId().ToString(), kRelay);
        P2PLeaseRequest record;
        EXPECT_TRUE(record.ReadFrom(*request));
        EXPECT_EQ(record._requestorId.get(), kClient);
        // The lease's end is an absolute time in seconds, so granted(600) sends the current time
        // plus 600.
        client->OnIncomingMessage(leaseResponse(kRelay, P2PLeaseResponse::Granted,
                                                TTimestamp::correctedNow().getSeconds() + seconds, kRelay));
        ASSERT_TRUE(waitUntil([&] { return accessPoint->GetMyInfo()->GetRelayPeerId().ToString() == kRelay; }));
    }

    // Declared before client, so it is constructed first and destroyed last and captures the
    // client's messages throughout.
    TLogCapture log{kLogger};
    // The real clocks: the connection checks run on the pool.
    std::shared_ptr<P2PRelayClient> client = P2PRelayClient::Create(accessPoint);
};
}

TEST_F(RelayClientTest, AStoppedClientHasNoStatusAndTakesNoRelayServer)
{
    EXPECT_EQ(client->GetStatus(), "");
    // Offered before the start and therefore dropped: the first run below has no candidate and
    // sends no request.
    client->AddRelayServer(relay());
    client->Start();
    client->Start();
    EXPECT_TRUE(transport->Receives(P2PRelayServiceIds::kRelayLease));
    // Its first run finds no candidate and looks for relay servers instead.
    EXPECT_TRUE(waitUntil([&] { return log.contains("Relay client requesting relay seeds", "DEBUG"); }));
    EXPECT_EQ(transport->count(), 0u);
    EXPECT_EQ(client->GetStatus(), "Relay client status\nno valid leases\n");
    client->Stop();
    client->Stop();
    EXPECT_FALSE(transport->Receives(P2PRelayServiceIds::kRelayLease));
    const std::vector<std::string> texts = log.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Starting"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Stopping relay client"), 1);
}

TEST_F(RelayClientTest, TheHeldLeaseNamesItsRelayInTheOwnAdvertisementUntilTheClientStops)
{
    // Checks far apart: none gives the lease up meanwhile.
    TTimings::setScale(0.1);
    client->Start();
    granted(600);
    P2PPeerId relayPeerId;
    EXPECT_TRUE(client->GetRelayServerPeerId(relayPeerId));
    EXPECT_EQ(relayPeerId.ToString(), kRelay);
    // The fixed text before the relay id has 35 characters: 20 for the first line with its line
    // break and 15 for "valid lease to ". Whatever follows the id is left unchecked.
    EXPECT_EQ(client->GetStatus().substr(0, 35 + kRelay.size()),
              "Relay client status\nvalid lease to " + kRelay);
    client->Stop();
    EXPECT_FALSE(accessPoint->GetMyInfo()->HasRelaySettings());
    EXPECT_FALSE(client->GetRelayServerPeerId(relayPeerId));
}

TEST_F(RelayClientTest, ThreeFailedConnectionChecksInARowGiveTheLeaseUp)
{
    client->Start();
    // Its relay has neither a connection nor an advertisement to make one from.
    granted(600);
    // The lease was granted for 600 seconds, so it is given up because of the failed checks and
    // not because it ended.
    ASSERT_TRUE(waitUntil(
        [&] { return log.contains("Lost connection to the relay server, ran out of reconnection attempts", "INFO"); }));
    EXPECT_TRUE(waitUntil([&] { return !accessPoint->GetMyInfo()->HasRelaySettings(); }));
    std::vector<std::string> checks;
    for (const std::string& text : log.texts())
        if (text.rfind("Lost connection", 0) == 0)
            checks.push_back(text);
    // Further messages may follow before the log is read, so only the first three are fixed. Two
    // attempts are numbered "of 2", and the third failure gives the lease up.
    ASSERT_GE(checks.size(), 3u);
    const std::string attempt = "Lost connection to the relay server, trying to reconnect attempt ";
    EXPECT_EQ(checks[0], attempt + "1 of 2 failed");
    EXPECT_EQ(checks[1], attempt + "2 of 2 failed");
    EXPECT_EQ(checks[2], "Lost connection to the relay server, ran out of reconnection attempts");
    P2PPeerId relayPeerId;
    EXPECT_FALSE(client->GetRelayServerPeerId(relayPeerId));
}
