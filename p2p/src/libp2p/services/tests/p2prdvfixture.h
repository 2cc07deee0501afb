#pragma once
// A rendezvous service over a private store, not yet started, with the
// managers it updates and a bridge that records what it would send to the
// central service, at a twentieth of the time.
#include "base/threadpool.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2ppeermanager.h"
#include "core/p2pusermanager.h"
#include "p2prdvrequestlog.h"
#include "services/p2ppeerad.h"
#include "services/p2prdv.h"
#include "storage/p2ppeeradsdb.h"
#include "tdatabasefoldertest.h"
#include "transport/p2phttptransportbridgeabstract.h"

#include <string>
#include <vector>

// Records what the service would send to the central service.
class RecordingBridge : public P2PHttpTransportBridgeAbstract, public P2PRdvRequestLog
{
public:
    bool SendHttpRequest(const std::string& command, const std::string&, const TSerialXML::Leaf* body,
                         const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>&,
                         const std::shared_ptr<TSerialXML::Leaf>&) override
    {
        record(command, body);
        return true;
    }
};

class P2PRdvTest : public TDatabaseFolderTest
{
public:
    static constexpr const char* kOwn = "00000000000000000000000000000000";

protected:
    P2PRdvTest() : TDatabaseFolderTest("p2prdv") {}

    void SetUp() override
    {
        TDatabaseFolderTest::SetUp();
        _oldScale = TTimings::scale();
        TTimings::setScale(0.05);
        accessPoint->GetMyInfo()->SetPeerId(P2PPeerId(kOwn));
        accessPoint->SetDatabaseManager(mgr.get());
        accessPoint->SetUserManager(users);
        accessPoint->SetPeerManager(peers);
        accessPoint->SetHttpTransportBridge(bridge);
        store = std::make_unique<P2PPeerAdsDb>(mgr.get(), kOwn);
        rdv = P2PRdv::Create(accessPoint);
        accessPoint->SetRdv(rdv);
    }

    void TearDown() override
    {
        rdv->Stop();
        accessPoint->GetThreadPool()->Stop();
        rdv.reset();
        store.reset();
        TTimings::setScale(_oldScale);
        TDatabaseFolderTest::TearDown();
    }

    static int64_t inSeconds(int64_t seconds) { return TTimestamp::correctedNow().getSeconds() + seconds; }

    static std::shared_ptr<P2PPeerAd> ad(const std::string& peerId, const std::vector<std::string>& userIds,
                                         int64_t expiry = inSeconds(3600))
    {
        auto made = std::make_shared<P2PPeerAd>();
        made->SetPeerId(P2PPeerId(peerId));
        made->SetHostname(Hostname("192.0.2.1", Hostname::Tcp));
        made->SetPort(Port(9000));
        made->SetExpiry(expiry);
        for (const std::string& userId : userIds)
            made->AddUserId(P2PUserId(userId));
        return made;
    }

    // The expiry of the peer's ad as the service answers it; 0 when none.
    int64_t found(const std::string& peerId)
    {
        std::list<std::shared_ptr<P2PPeerAd>> peerAds;
        return rdv->FindPeerAd(P2PPeerId(peerId), false, peerAds) ? peerAds.front()->GetExpiry() : 0;
    }
    bool stored(const std::string& peerId)
    {
        std::shared_ptr<P2PPeerAd> peerAd;
        return store->FindPeerAd(P2PPeerId(peerId), peerAd, false);
    }

    double _oldScale = 1;
    std::shared_ptr<P2PAccessPoint> accessPoint = std::make_shared<P2PAccessPoint>();
    std::shared_ptr<P2PUserManager> users = std::make_shared<P2PUserManager>(accessPoint);
    std::shared_ptr<P2PPeerManager> peers = P2PPeerManager::Create(accessPoint);
    std::shared_ptr<RecordingBridge> bridge = std::make_shared<RecordingBridge>();
    // The same database as the service's, for looks behind its back.
    std::unique_ptr<P2PPeerAdsDb> store;
    std::shared_ptr<P2PRdv> rdv;
};
