#pragma once
#include "base/tmemorycounter.h"
#include "core/p2puserid.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"

#include <memory>
#include <vector>

class P2PAccessPoint;
class P2PMessage;
class P2PPeer;

// One network account and the peers that advertise it, held weakly (the
// peer manager owns them; retired ones leave dead entries that are skipped).
// A message to the user goes to every live peer, one copy each.
//
// Lock: the user mutex guards the peer list; it comes after the user
// manager's and before a peer's.
class P2PUser
{
public:
    P2PUser(const std::shared_ptr<P2PAccessPoint>& accessPoint, const P2PUserId& userId);
    virtual ~P2PUser() = default;
    P2PUser(const P2PUser&) = delete;
    P2PUser& operator=(const P2PUser&) = delete;

    // Nothing changes when a live entry has the same peer id.
    virtual void AddPeer(const std::shared_ptr<P2PPeer>& peer);
    // A copy addressed by peer id, user id kept, to each live peer; false
    // when none took one.
    bool SendMessage(const std::shared_ptr<P2PMessage>& message);
    bool HasPeers();
    P2PUserId GetUserId() const { return _userId; }

private:
    TMemoryCounter _counter;
    TLoggerPtr _logger;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    const P2PUserId _userId;
    std::vector<std::weak_ptr<P2PPeer>> _peers;  // guarded by _mutex
};
