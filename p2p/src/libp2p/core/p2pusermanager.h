#pragma once
#include "core/p2puserid.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"

#include <map>
#include <memory>

class P2PAccessPoint;
class P2PPeerAd;
class P2PUser;

// Keeps one P2PUser per user id, learned from advertisements: each user id
// an advertisement names gets its peer. A user whose peers have all been
// retired is forgotten by the next FindUser.
//
// Lock: the manager mutex guards the map; it comes before the peer
// manager's and a user's. LookUpUser asks the rendezvous service without it.
class P2PUserManager
{
public:
    explicit P2PUserManager(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    virtual ~P2PUserManager() = default;
    P2PUserManager(const P2PUserManager&) = delete;
    P2PUserManager& operator=(const P2PUserManager&) = delete;

    // With or without live peers.
    bool HaveUser(const P2PUserId& userId);
    // Only a user with a live peer; one without is removed.
    virtual bool FindUser(const P2PUserId& userId, std::shared_ptr<P2PUser>& user);
    // Kept unless a user with live peers already has the id.
    virtual void AddUser(const std::shared_ptr<P2PUser>& user);
    virtual void UpdateFromPeerAd(const std::shared_ptr<P2PPeerAd>& peerAd);
    // Learns the user's advertisements from the rendezvous service; false
    // while it knows none.
    virtual bool LookUpUser(const P2PUserId& userId);

private:
    TLoggerPtr _logger;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::map<P2PUserId, std::shared_ptr<P2PUser>> _users;  // guarded by _mutex
};
