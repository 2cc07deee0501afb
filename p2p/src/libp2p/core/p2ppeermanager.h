#pragma once
#include "core/p2ppeerid.h"
#include "log/tlogger.h"

#include <memory>

class P2PAccessPoint;

// Keeps the remote peers. So far only what a peer asks of it; looking up
// and discovering advertisements come with the peer manager itself.
class P2PPeerManager
{
public:
    static std::shared_ptr<P2PPeerManager> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    explicit P2PPeerManager(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    virtual ~P2PPeerManager() = default;
    P2PPeerManager(const P2PPeerManager&) = delete;
    P2PPeerManager& operator=(const P2PPeerManager&) = delete;

    // Looks for the peer's advertisement; a found one reaches the peer through SetPeerAd.
    virtual void DiscoverPeer(const P2PPeerId& peerId);
    // Asks the network for the peer's advertisement.
    virtual void ScheduleExternalDiscovery(const P2PPeerId& peerId);

protected:
    TLoggerPtr _logger;
    std::weak_ptr<P2PAccessPoint> _accessPoint;
};
