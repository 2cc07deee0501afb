/*
 * Checks that the peer manager hands out one peer object per id and that its sweep drops an idle
 * one. The fixture ties an access point and a manager to each other and shrinks all scaled timings
 * to a thousandth. Only the sweep test calls Start; the other tests use the manager directly.
 */
#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2ppeer.h"
#include "core/p2ppeermanager.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

namespace {
class P2PPeerManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        // Retirement after 1.8 s idle, a sweep every 0.3 s.
        TTimings::setScale(0.001);
        accessPoint->SetPeerManager(manager);
    }
    void TearDown() override
    {
        // The manager stops before the access point's pool, and the process-wide scale goes back
        // so that later tests don't inherit it.
        manager->Stop();
        accessPoint->GetThreadPool()->Stop();
        TTimings::setScale(_oldScale);
    }
    double _oldScale = 1;
    std::shared_ptr<P2PAccessPoint> accessPoint = std::make_shared<P2PAccessPoint>();
    std::shared_ptr<P2PPeerManager> manager = P2PPeerManager::Create(accessPoint);
};
}

TEST_F(P2PPeerManagerTest, OneIdAlwaysGivesTheSamePeer)
{
    const P2PPeerId id(std::string(32, 'p'));
    std::shared_ptr<P2PPeer> peer;
    EXPECT_FALSE(manager->HavePeer(id, peer));
    std::shared_ptr<P2PPeer> made = manager->GetPeer(id);
    EXPECT_EQ(manager->GetPeer(id), made);
    EXPECT_TRUE(manager->HavePeer(id, peer));
    EXPECT_EQ(peer, made);
}

TEST_F(P2PPeerManagerTest, KeepAliveForAnUnknownPeerIsOnlyLogged)
{
    TLogCapture log("Zorbel.P2P.AbstractLayer.P2PPeerManager");
    manager->SetKeepAlive(P2PPeerId(std::string(32, 'k')), true);
    EXPECT_TRUE(log.contains("Was asked to change keep alive switch for PID: " + std::string(32, 'k') +
                             " to 1 but peer not found", "WARN")) << log.all();
    std::shared_ptr<P2PPeer> peer;
    EXPECT_FALSE(manager->HavePeer(P2PPeerId(std::string(32, 'k')), peer));
}

TEST_F(P2PPeerManagerTest, TheSweepRetiresAnIdlePeerWithoutConnectionOrAdvertisement)
{
    const P2PPeerId id(std::string(32, 'i'));
    manager->GetPeer(id);
    manager->Start();
    std::shared_ptr<P2PPeer> peer;
    // HavePeer fills peer when it finds the id, so the test itself holds the object while it
    // waits: a reference from outside doesn't keep an idle peer listed.
    EXPECT_TRUE(waitUntil([&] { return !manager->HavePeer(id, peer); }));
}
