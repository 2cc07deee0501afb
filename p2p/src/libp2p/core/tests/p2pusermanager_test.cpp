/*
 * Checks how the user manager derives users from peer advertisements, and when it keeps or forgets
 * them. An advertisement passes through UpdateFromPeerAd, which lists the peer in the peer manager
 * and a user for each named id in the user manager. A user counts only while one of its peers is
 * alive, and FindUser is where a user without live peers gets dropped.
 */
#include "base/threadpool.h"
#include "base/ttimestamp.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2ppeer.h"
#include "core/p2ppeermanager.h"
#include "core/p2puser.h"
#include "core/p2pusermanager.h"
#include "services/p2ppeerad.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

namespace {
class P2PUserManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        accessPoint->SetPeerManager(peerManager);
        accessPoint->SetUserManager(users);
    }
    void TearDown() override { accessPoint->GetThreadPool()->Stop(); }
    // Builds an advertisement that is complete and valid for an hour, so that only the peer id and
    // the user ids differ between tests.
    static std::shared_ptr<P2PPeerAd> advertisement(const std::string& peerId, const std::vector<std::string>& userIds)
    {
        auto ad = std::make_shared<P2PPeerAd>();
        ad->SetPeerId(P2PPeerId(peerId));
        ad->SetHostname(Hostname("192.0.2.7", Hostname::Tcp));
        ad->SetPort(Port(4500));
        ad->SetExpiry(TTimestamp::correctedNow().getSeconds() + 3600);
        for (const std::string& userId : userIds)
            ad->AddUserId(P2PUserId(userId));
        return ad;
    }
    std::shared_ptr<P2PAccessPoint> accessPoint = std::make_shared<P2PAccessPoint>();
    std::shared_ptr<P2PPeerManager> peerManager = P2PPeerManager::Create(accessPoint);
    std::shared_ptr<P2PUserManager> users = std::make_shared<P2PUserManager>(accessPoint);
};
}

TEST_F(P2PUserManagerTest, AnAdvertisementNamingTwoUsersMakesBothUsersOfOnePeer)
{
    const std::string peerId(32, 'p');
    users->UpdateFromPeerAd(advertisement(peerId, {"ua", "ub"}));
    // The second advertisement leaves out "ub", which must still be found: a shorter list doesn't
    // remove users.
    users->UpdateFromPeerAd(advertisement(peerId, {"ua"}));
    std::shared_ptr<P2PUser> a, b;
    ASSERT_TRUE(users->FindUser(P2PUserId("ua"), a));
    ASSERT_TRUE(users->FindUser(P2PUserId("ub"), b));
    std::shared_ptr<P2PPeer> peer;
    ASSERT_TRUE(peerManager->HavePeer(P2PPeerId(peerId), peer));
    EXPECT_NE(a, b);
    EXPECT_FALSE(users->FindUser(P2PUserId("uc"), a));
}

TEST_F(P2PUserManagerTest, AUserWhosePeersAreAllGoneIsForgottenByTheNextFindUser)
{
    // Made directly and not through the peer manager, so that this pointer alone keeps the peer
    // alive.
    auto peer = P2PPeer::Create(accessPoint, P2PPeerId(std::string(32, 'q')));
    auto user = std::make_shared<P2PUser>(accessPoint, P2PUserId("gone"));
    user->AddPeer(peer);
    users->AddUser(user);
    std::shared_ptr<P2PUser> found;
    EXPECT_TRUE(users->FindUser(P2PUserId("gone"), found));
    // The user doesn't own its peer, so this reset destroys it.
    peer.reset();
    // HaveUser only looks and doesn't remove, so it has to be asked before FindUser, which does.
    EXPECT_TRUE(users->HaveUser(P2PUserId("gone")));
    TLogCapture log("Zorbel.P2P.AbstractLayer.P2PUserManager");
    EXPECT_FALSE(users->FindUser(P2PUserId("gone"), found));
    EXPECT_TRUE(log.contains("Removing user UID:gone", "DEBUG")) << log.all();
    EXPECT_FALSE(users->HaveUser(P2PUserId("gone")));
    // The test still holds the forgotten user, and sending through it fails quietly with false.
    auto message = std::make_shared<P2PMessage>(false);
    EXPECT_FALSE(user->SendMessage(message)) << "no live peer took a copy";
}

TEST_F(P2PUserManagerTest, AddUserKeepsAUserThatStillHasLivePeers)
{
    const std::string peerId(32, 'r');
    users->UpdateFromPeerAd(advertisement(peerId, {"ua"}));
    std::shared_ptr<P2PUser> kept;
    ASSERT_TRUE(users->FindUser(P2PUserId("ua"), kept));
    // The newcomer has the same id but no peers, so it must not displace the entry whose peer is
    // alive.
    users->AddUser(std::make_shared<P2PUser>(accessPoint, P2PUserId("ua")));
    std::shared_ptr<P2PUser> found;
    ASSERT_TRUE(users->FindUser(P2PUserId("ua"), found));
    EXPECT_EQ(found, kept);
}
