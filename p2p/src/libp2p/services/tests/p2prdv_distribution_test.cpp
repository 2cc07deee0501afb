// The messages in which the local peer hands on where it and its sibling
// peers are reached.
#include "core/p2pmessage.h"
#include "core/p2pmessageelement.h"
#include "core/p2pmyinfo.h"
#include "p2prdvfixture.h"
#include "services/p2ppeeraddistributionxml.h"
#include "services/p2ppeeradxml.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

namespace {
const std::string kMine = P2PRdvTest::kOwn;
const std::string kSibling(32, 's');
const std::string kRelay(32, 'r');

// "<peer id>:<user ids>:<relay peer id>" of each ad of the message, in order.
std::vector<std::string> adsIn(const P2PMessage& message)
{
    // Both failures return a single text without a colon, which no real ad can produce since each
    // ad's text holds two. A comparison in a test then fails and shows the cause.
    std::shared_ptr<P2PMessageElement> element;
    P2PPeerAdDistributionXML ads;
    if (!message.FindElement("Ads", element) || !element->GetSerialContent("Ads", ads))
        return {"no Ads"};
    std::vector<std::string> found;
    for (size_t i = 0; i < ads.size(); ++i) {
        std::shared_ptr<P2PPeerAd> peerAd = ads.at(i).ToPeerAd();
        if (!peerAd)
            return {"refused"};
        // The set sorts the user ids, so the text doesn't depend on their order in the ad. Each id
        // is followed by a comma: an ad of user "me" without a relay reads "<peer id>:me,:", one
        // without users "<peer id>::".
        std::set<P2PUserId> userIds;
        peerAd->GetUserIds(userIds);
        std::string text = peerAd->GetPeerId().ToString() + ":";
        for (const P2PUserId& userId : userIds)
            text += userId.ToString() + ",";
        text += ":" + (peerAd->HasRelaySettings() ? peerAd->GetRelaySettings()->GetPeerId().ToString() : "");
        found.push_back(text);
    }
    return found;
}

class P2PRdvDistributionTest : public P2PRdvTest
{
protected:
    // The base must run first, as it creates rdv. The relay is only named in myInfo here; its ad
    // is left out of the store so that a test can choose whether it can be found.
    void SetUp() override
    {
        P2PRdvTest::SetUp();
        rdv->Start();
        myInfo->SetPrimaryUserId(P2PUserId("me"));
        myInfo->SetRelaySettings(std::make_shared<P2PPeerAd::P2PRelaySettings>(P2PPeerId(kRelay)));
    }
    // The own ad, relayed; its sibling; and the relay's ad.
    void storeAll()
    {
        auto own = ad(kOwn, {"me"});
        own->SetRelaySettings(P2PPeerId(kRelay));
        rdv->AddPeerAd(own);
        rdv->AddPeerAd(ad(kSibling, {"me"}));
        storeRelay();
    }
    void storeRelay()
    {
        auto relay = ad(kRelay, {"r"});
        relay->SetIsRelay(true);
        rdv->AddPeerAd(relay);
    }
    // The initializer may use accessPoint because members of the base class are constructed before
    // those of this class.
    std::shared_ptr<P2PMyInfo> myInfo = accessPoint->GetMyInfo();
};
}

TEST_F(P2PRdvDistributionTest, ToAnotherUsersPeerTheOwnAdGoesWithoutUsersFollowedByItsRelays)
{
    storeAll();
    std::shared_ptr<P2PMessage> message = rdv->CreateMyPeerAdDistributionMessage();
    ASSERT_TRUE(message);
    // The sibling is stored too but must not appear, and "me" must be missing from the own ad,
    // which leaves nothing between the two colons.
    EXPECT_EQ(adsIn(*message), (std::vector<std::string>{kMine + "::" + kRelay, kRelay + "::"}));
    EXPECT_EQ(message->GetServiceId().ToString(), "ServiceIdRdv001");
    EXPECT_EQ(message->Source().GetPeerId(), P2PPeerId(kOwn));
    EXPECT_TRUE(message->Source().GetUserId().IsUnknownId());
    EXPECT_FALSE(message->Destination().HasInfo()) << "the caller addresses it";
}

TEST_F(P2PRdvDistributionTest, ForALocalUserEverySiblingGoesWithItsUsersAndTheRelayLast)
{
    storeAll();
    std::shared_ptr<P2PMessage> message = rdv->CreateMySiblingPeerAdDistributionMessage(P2PUserId("me"));
    ASSERT_TRUE(message);
    std::vector<std::string> ads = adsIn(*message);
    // Has to be an ASSERT: the next check forms begin() + 2, which is out of bounds in a shorter
    // list.
    ASSERT_EQ(ads.size(), 3u);
    // The own ad and the sibling's may come in either order, so they are compared as a set. Only
    // the relay's place is fixed.
    EXPECT_EQ(std::set<std::string>(ads.begin(), ads.begin() + 2),
              (std::set<std::string>{kMine + ":me,:" + kRelay, kSibling + ":me,:"}));
    // The relay's ad was stored with user "r", yet it is handed on without any user.
    EXPECT_EQ(ads.back(), kRelay + "::");
    EXPECT_EQ(message->Source().GetUserId(), P2PUserId("me"));
    EXPECT_EQ(message->Source().GetPeerId(), P2PPeerId(kOwn));
    EXPECT_FALSE(message->Destination().HasInfo());
}

TEST_F(P2PRdvDistributionTest, WithoutTheOwnAdThereIsNoMessageAndWithoutTheRelaysTheOwnGoesAlone)
{
    TLogCapture log("Zorbel.P2P.ServiceLayer.P2PRdv");
    storeRelay();
    EXPECT_EQ(rdv->CreateMyPeerAdDistributionMessage(), nullptr);
    EXPECT_TRUE(log.contains("Unable to locally find any advertisement for PID:" + kMine, "WARN"));
    EXPECT_EQ(rdv->CreateMySiblingPeerAdDistributionMessage(P2PUserId("me")), nullptr);
    EXPECT_TRUE(log.contains("Unable to locally find any advertisement for siblings of UID:me", "WARN"));

    // The reverse state: the own ad is present and the relay's is gone. The ad added here has no
    // relay settings, so the relay id in the warning below comes from myInfo, and the missing
    // relay ad doesn't prevent the message.
    rdv->AddPeerAd(ad(kOwn, {"me"}));
    rdv->DeletePeerAd(P2PPeerId(kRelay));
    std::shared_ptr<P2PMessage> message = rdv->CreateMyPeerAdDistributionMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(adsIn(*message), std::vector<std::string>{kMine + "::"});
    EXPECT_TRUE(log.contains("Unable to locally find any ads for relay with PID:" + kRelay, "WARN"));
}
