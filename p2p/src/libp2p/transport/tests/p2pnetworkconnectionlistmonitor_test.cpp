/*
 * Checks how the monitor watches connections, drops the idle ones and forgets those that are gone.
 * Connections are added to its list, and a sweep drops the ones whose last use lies too far back.
 * The tests run the sweep by calling ThreadPoolCallback directly, so its result can be read at
 * once without waiting for the pool. The list does not keep a connection alive: its owner does,
 * and an entry may remain for a while after the owner let go.
 */
#include "base/threadpool.h"
#include "base/ttimings.h"
#include "transport/networkconnection.h"
#include "transport/p2pnetworkconnectionlistmonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {
const int64_t kSecond = APR_USEC_PER_SEC;

// A connection idle for a given time that keeps the connection's drop rule:
// connecting and kept-alive ones stay.
struct IdleConnection : NetworkConnection
{
    IdleConnection(int64_t idle, bool keepAlive = false, bool connecting = false)
        : lastUsed(apr_time_now() - idle), keepAlive(keepAlive), connecting(connecting)
    {
    }
    bool Connect() override { return false; }
    bool IsConnected() override { return !dropped; }
    bool IsConnecting() override { return connecting; }
    bool IsValid() override { return true; }
    bool IsIncoming() override { return true; }
    P2PPeerId GetPeerId() override { return P2PPeerId("p"); }
    int64_t GetLastUsed() override { return lastUsed; }
    bool SendMessage(const std::shared_ptr<P2PGenericMessage>&) override { return false; }
    // Counts its calls, so a test can tell one drop from two. DropIfExpired leaves the count alone
    // and sets only the flag.
    bool DropConnection() override { return ++drops, dropped = true; }
    bool DropIfExpired(int64_t threshold) override
    {
        // A last use exactly at the threshold still counts as recent; only an earlier one is
        // dropped.
        if (connecting || keepAlive || lastUsed >= threshold)
            return false;
        return dropped = true;
    }
    void KeepAlive(bool) override {}
    void SetSendFailureCallback(const std::weak_ptr<NetworkConnectionSendFailureInterface>&) override {}
    std::string ToString() override { return "Connected to p"; }

    int64_t lastUsed;
    bool keepAlive;
    bool connecting;
    bool dropped = false;
    int drops = 0;
};

class MonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        monitor = P2PNetworkConnectionListMonitor::Create(pool);
        monitor->Start();
    }
    void TearDown() override
    {
        // The monitor stops before the pool it was created with, so it is no longer active when
        // the pool goes down.
        monitor->Stop();
        pool->Stop();
    }
    std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(0, 2);
    std::shared_ptr<P2PNetworkConnectionListMonitor> monitor;
};
}

TEST_F(MonitorTest, ASweepDropsOnlyConnectionsIdlePastTheLimit)
{
    const int64_t limit = TTimings::get(TTimings::P2PConnectionIdleLimit);
    // Taken as a share of the limit so that it shrinks along with scaled timings: a fixed second
    // could exceed a very short limit. At 120 s it is 1 s, giving idle times of 119 s and 121 s.
    const int64_t margin = limit / 120;  // a second at full scale
    struct Case { const char* name; int64_t idle; bool keepAlive; bool connecting; bool dropped; };
    const Case cases[] = {
        {"idle 119 s", limit - margin, false, false, false},
        {"idle 121 s", limit + margin, false, false, true},
        {"kept alive", limit + 100 * kSecond, true, false, false},
        {"connecting", limit + 100 * kSecond, false, true, false},
    };
    // Holds the strong references; without it the connections would be gone before the sweep could
    // look at them.
    std::vector<std::shared_ptr<IdleConnection>> connections;
    for (const Case& c : cases) {
        connections.push_back(std::make_shared<IdleConnection>(c.idle, c.keepAlive, c.connecting));
        monitor->AddNetworkConnection(connections.back());
    }
    monitor->ThreadPoolCallback();
    for (size_t i = 0; i < connections.size(); ++i)
        EXPECT_EQ(connections[i]->dropped, cases[i].dropped) << cases[i].name;
    EXPECT_EQ(monitor->GetEntryCount(), connections.size()) << "dropped ones stay until their owners let go";
}

TEST_F(MonitorTest, ReleasedConnectionsLeaveTheListAtTheNextSweep)
{
    auto kept = std::make_shared<IdleConnection>(0);
    monitor->AddNetworkConnection(kept);
    // The only owner is the temporary, so the connection is gone once the call returns. Its entry
    // still counts until the sweep removes it.
    monitor->AddNetworkConnection(std::make_shared<IdleConnection>(0));
    EXPECT_EQ(monitor->GetEntryCount(), 2u);
    monitor->ThreadPoolCallback();
    EXPECT_EQ(monitor->GetEntryCount(), 1u);
}

TEST_F(MonitorTest, DropAllConnectionsDropsTheLiveOnesAndKeepsEveryEntry)
{
    // One kept alive, one connecting and neither idle: a sweep would spare both, but dropping all
    // makes no exceptions.
    auto first = std::make_shared<IdleConnection>(0, true);
    auto second = std::make_shared<IdleConnection>(0, false, true);
    monitor->AddNetworkConnection(first);
    monitor->AddNetworkConnection(second);
    monitor->AddNetworkConnection(std::make_shared<IdleConnection>(0));
    monitor->DropAllConnections();
    EXPECT_EQ(first->drops, 1);
    EXPECT_EQ(second->drops, 1);
    // The third connection was already gone when added to the count; dropping all skips it and
    // leaves its entry for later clearing.
    EXPECT_EQ(monitor->GetEntryCount(), 3u);
}

TEST_F(MonitorTest, AStoppedMonitorDoesNotSweep)
{
    // TearDown stops the monitor once more, so Stop must bear being called twice.
    monitor->Stop();
    // Idle for twice the limit, it would be dropped by any sweep that ran.
    auto idle = std::make_shared<IdleConnection>(TTimings::get(TTimings::P2PConnectionIdleLimit) * 2);
    monitor->AddNetworkConnection(idle);
    monitor->ThreadPoolCallback();
    EXPECT_FALSE(idle->dropped);
}

// A stranger's connections come and go by the thousand between two sweeps:
// the entries of those gone do not wait for the sweep, while the live ones
// all stay watched.
TEST_F(MonitorTest, EntriesOfGoneConnectionsDoNotPileUpBetweenSweeps)
{
    std::vector<std::shared_ptr<IdleConnection>> live;
    for (int n = 0; n < 10000; ++n) {
        auto connection = std::make_shared<IdleConnection>(0);
        monitor->AddNetworkConnection(connection);
        // Every hundredth connection is kept, 100 in all; the other 9900 are released as the loop
        // moves on.
        if (n % 100 == 0)
            live.push_back(connection);
    }
    // With 100 live ones the bound is 2 * 100 + 1 = 201 entries, far below the 10000 added. Below
    // 64 live ones the bound would stay at 129, so a short list may hold relatively more dead
    // entries.
    EXPECT_LE(monitor->GetEntryCount(), 2 * std::max<size_t>(64, live.size()) + 1);
    // Reaches the connections through the list, so a live one lost while dead entries were cleared
    // would show a count of 0.
    monitor->DropAllConnections();
    for (const auto& connection : live)
        EXPECT_EQ(connection->drops, 1);
}
