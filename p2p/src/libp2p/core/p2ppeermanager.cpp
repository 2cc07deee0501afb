/*
 * Maps remote peer ids to their peer objects and retires idle ones. Advertisements, connections
 * and requests by id enter through separate methods, but each does its lookup and any creation
 * under the one mutex. Start posts the first sweep, and each sweep posts its successor at its end
 * until Stop clears the running flag. A discovery asks the rdv service and brings a found
 * advertisement back through UpdateFromPeerAd.
 */
#include "core/p2ppeermanager.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2ppeer.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "log/tassert.h"
#include "services/p2ppeerad.h"
#include "services/p2prdv.h"
#include "transport/networkconnection.h"

std::shared_ptr<P2PPeerManager> P2PPeerManager::Create(const std::shared_ptr<P2PAccessPoint>& accessPoint)
{
    auto manager = std::make_shared<P2PPeerManager>(accessPoint);
    // Set here because the constructor has no shared pointer to itself yet. Without it _PostSweep
    // would find no owner and post nothing.
    manager->_self = manager;
    return manager;
}

// Members are initialised in the order the header declares them, so _mutex must stay declared
// before _deadlockUnit, which registers it.
P2PPeerManager::P2PPeerManager(const std::shared_ptr<P2PAccessPoint>& accessPoint)
    : _logger(getLogger("Zorbel.P2P.AbstractLayer.P2PPeerManager")),
      _mutex(std::make_shared<TSMutex>("P2PPeerManagerMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "Peer Manager _mutex")),
      _accessPoint(accessPoint)
{
}

void P2PPeerManager::Start()
{
    {
        TSMutex::ScopedLock lock(_mutex);
        _running = true;
        _PostSweep();
    }
    LOG4CXX_INFO(_logger, "Starting");
}

void P2PPeerManager::Stop()
{
    {
        TSMutex::ScopedLock lock(_mutex);
        // Cleared under the mutex, so a sweep already waiting for it sees false and returns
        // without posting another.
        _running = false;
        if (std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock())
            accessPoint->GetThreadPool()->RemoveTasks(this);
        for (auto& entry : _peers)
            entry.second->Stop();
    }
    LOG4CXX_INFO(_logger, "Stopping");
}

void P2PPeerManager::_PostSweep()
{
    // When either weak pointer has expired nothing is posted and the chain of sweeps ends.
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    std::shared_ptr<P2PPeerManager> self = _self.lock();
    if (accessPoint && self)
        accessPoint->GetThreadPool()->AddTask(
            ThreadPoolTask(127, apr_time_now() + TTimings::get(TTimings::P2PPeerSweepPeriod), self, nullptr));
}

std::shared_ptr<P2PPeer> P2PPeerManager::UpdateFromPeerAd(const std::shared_ptr<P2PPeerAd>& peerAd)
{
    TSMutex::ScopedLock lock(_mutex);
    TASSERT(_logger, !peerAd->GetPeerId().IsUnknownId());
    auto found = _peers.find(peerAd->GetPeerId());
    if (found != _peers.end()) {
        found->second->SetPeerAd(peerAd);
        return found->second;
    }
    std::shared_ptr<P2PPeer> peer = P2PPeer::Create(_accessPoint.lock(), peerAd);
    _peers[peerAd->GetPeerId()] = peer;
    return peer;
}

bool P2PPeerManager::AddConnection(const std::shared_ptr<NetworkConnection>& connection)
{
    if (!connection->IsConnected())
        return false;
    // Read after the connected check, so a connection that is already down leaves the map
    // untouched.
    const P2PPeerId peerId = connection->GetPeerId();
    TASSERT(_logger, !connection->GetPeerId().IsUnknownId());
    TSMutex::ScopedLock lock(_mutex);
    auto found = _peers.find(peerId);
    if (found != _peers.end())
        found->second->AddConnection(connection);
    else
        _peers[peerId] = P2PPeer::Create(_accessPoint.lock(), connection);
    return true;
}

std::shared_ptr<P2PPeer> P2PPeerManager::GetPeer(const P2PPeerId& peerId)
{
    TSMutex::ScopedLock lock(_mutex);
    TASSERT(_logger, !peerId.IsUnknownId());
    // For a new id operator[] inserts an empty pointer; the reference is to that map slot, so the
    // assignment below stores the new peer.
    std::shared_ptr<P2PPeer>& peer = _peers[peerId];
    if (!peer)
        peer = P2PPeer::Create(_accessPoint.lock(), peerId);
    return peer;
}

bool P2PPeerManager::HavePeer(const P2PPeerId& peerId, std::shared_ptr<P2PPeer>& peer)
{
    TSMutex::ScopedLock lock(_mutex);
    TASSERT(_logger, !peerId.IsUnknownId());
    auto found = _peers.find(peerId);
    if (found == _peers.end())
        return false;
    peer = found->second;
    return true;
}

void P2PPeerManager::SetKeepAlive(const P2PPeerId& peerId, bool on)
{
    // The copy keeps the peer alive if a sweep erases it meanwhile, and lets its own mutex be
    // taken without holding the manager's.
    std::shared_ptr<P2PPeer> peer;
    {
        TSMutex::ScopedLock lock(_mutex);
        TASSERT(_logger, !peerId.IsUnknownId());
        auto found = _peers.find(peerId);
        if (found == _peers.end()) {
            P2PLog(_logger, 3, "Was asked to change keep alive switch for PID: %s to %i but peer not found",
                   peerId.ToString().c_str(), on ? 1 : 0);
            return;
        }
        peer = found->second;
    }
    peer->SetKeepAlive(on);
}

void P2PPeerManager::DiscoverPeer(const P2PPeerId& peerId)
{
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    std::shared_ptr<P2PRdv> rdv = accessPoint ? accessPoint->GetRdv() : nullptr;
    if (!rdv)
        return;
    std::list<std::shared_ptr<P2PPeerAd>> peerAds;
    // Runs without the manager mutex, which UpdateFromPeerAd takes itself afterwards.
    if (!rdv->FindPeerAd(P2PUserId(), peerId, true, peerAds))
        return;
    TASSERT(_logger, peerAds.size()<2);
    if (!peerAds.empty())
        UpdateFromPeerAd(peerAds.front());
}

void P2PPeerManager::ScheduleExternalDiscovery(const P2PPeerId& peerId)
{
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    if (std::shared_ptr<P2PRdv> rdv = accessPoint ? accessPoint->GetRdv() : nullptr)
        rdv->ScheduleExternalDiscovery(P2PUserId(), peerId);
}

void P2PPeerManager::ThreadPoolCallback()
{
    TSMutex::ScopedLock lock(_mutex);
    if (!_running)
        return;
    // With an age of 600 and a clock of 10000 the threshold is 9400: a peer last active at 9300 is
    // old enough, one at 9500 stays.
    const int64_t threshold = apr_time_now() - TTimings::get(TTimings::P2PPeerRetirementAge);
    LOG4CXX_DEBUG(_logger, "Checking if any peers had expired");
    for (auto it = _peers.begin(); it != _peers.end();) {
        if (it->second->CheckExpiredMessages(threshold)) {
            P2PLog(_logger, 1, "Removing peer %s", it->first.ToString().c_str());
            // erase returns the next entry; advancing the erased iterator would be undefined. The
            // log line needs the key, so it comes first.
            it = _peers.erase(it);
        } else {
            ++it;
        }
    }
    _PostSweep();
}
