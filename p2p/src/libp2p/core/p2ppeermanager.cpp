#include "core/p2ppeermanager.h"

#include "core/p2paccesspoint.h"

std::shared_ptr<P2PPeerManager> P2PPeerManager::Create(const std::shared_ptr<P2PAccessPoint>& accessPoint)
{
    return std::make_shared<P2PPeerManager>(accessPoint);
}

P2PPeerManager::P2PPeerManager(const std::shared_ptr<P2PAccessPoint>& accessPoint)
    : _logger(getLogger("Zorbel.P2P.AbstractLayer.P2PPeerManager")), _accessPoint(accessPoint)
{
}

void P2PPeerManager::DiscoverPeer(const P2PPeerId& peerId)
{
    LOG4CXX_TRACE(_logger, "DiscoverPeer " << peerId.ToString());
}

void P2PPeerManager::ScheduleExternalDiscovery(const P2PPeerId& peerId)
{
    LOG4CXX_TRACE(_logger, "ScheduleExternalDiscovery " << peerId.ToString());
}
