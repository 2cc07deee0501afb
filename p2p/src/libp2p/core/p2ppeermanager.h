#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "core/p2ppeerid.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"

#include <map>
#include <memory>

class NetworkConnection;
class P2PAccessPoint;
class P2PPeer;
class P2PPeerAd;

// Keeps one P2PPeer per remote peer id: made when the transport sends to a
// new id, when a connection from a new peer is authenticated and when an
// advertisement of a new peer arrives. A sweep every period retires the
// peers that are neither connected nor advertised and have been idle long.
//
// Lock: the manager mutex guards the map and the running flag; it comes
// after the user manager's and before a peer's. Peers are made under it, so
// two callers asking for one new id get the same peer.
class P2PPeerManager : public ThreadPoolCallbackInterface
{
public:
    static std::shared_ptr<P2PPeerManager> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    explicit P2PPeerManager(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    ~P2PPeerManager() override = default;
    P2PPeerManager(const P2PPeerManager&) = delete;
    P2PPeerManager& operator=(const P2PPeerManager&) = delete;

    // Arms the sweep, first due a period from now.
    void Start();
    // Disarms the sweep and stops each peer's sending; the peers stay.
    void Stop();

    // The peer of the advertisement, made or given the advertisement.
    std::shared_ptr<P2PPeer> UpdateFromPeerAd(const std::shared_ptr<P2PPeerAd>& peerAd);
    // Hands a connected connection to its peer; false when it is not connected.
    bool AddConnection(const std::shared_ptr<NetworkConnection>& connection);
    // Never empty: a missing peer is made, without advertisement.
    std::shared_ptr<P2PPeer> GetPeer(const P2PPeerId& peerId);
    bool HavePeer(const P2PPeerId& peerId, std::shared_ptr<P2PPeer>& peer);
    // Only for a peer that exists; not remembered for a later one.
    void SetKeepAlive(const P2PPeerId& peerId, bool on);

    // Looks for the peer's advertisement; a found one reaches the peer through SetPeerAd.
    virtual void DiscoverPeer(const P2PPeerId& peerId);
    // Asks the network for the peer's advertisement.
    virtual void ScheduleExternalDiscovery(const P2PPeerId& peerId);

    // The sweep.
    void ThreadPoolCallback() override;

private:
    void _PostSweep();

    TLoggerPtr _logger;
    std::map<P2PPeerId, std::shared_ptr<P2PPeer>> _peers;  // guarded by _mutex
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::weak_ptr<P2PAccessPoint> _accessPoint;
    bool _running = false;  // guarded by _mutex
    std::weak_ptr<P2PPeerManager> _self;
};
