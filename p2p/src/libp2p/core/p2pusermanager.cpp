/*
 * Maps user ids to users and fills the map from advertisements. LookUpUser hands each
 * advertisement it finds to UpdateFromPeerAd, which gets the peer from the peer manager and
 * attaches it to a found or new user for each id. FindUser doubles as the clean-up, since asking
 * for a user without live peers erases it. UpdateFromPeerAd, AddUser and FindUser nest with _mutex
 * held, so they rely on a mutex its holder can take again.
 */
#include "core/p2pusermanager.h"

#include "core/p2paccesspoint.h"
#include "core/p2ppeermanager.h"
#include "core/p2puser.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "log/tassert.h"
#include "services/p2ppeerad.h"
#include "services/p2prdv.h"

#include <list>
#include <set>

P2PUserManager::P2PUserManager(const std::shared_ptr<P2PAccessPoint>& accessPoint)
    : _logger(getLogger("Zorbel.P2P.AbstractLayer.P2PUserManager")),
      _accessPoint(accessPoint),
      _mutex(std::make_shared<TSMutex>("P2PUserManagerMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "User Manager _mutex"))
{
}

bool P2PUserManager::HaveUser(const P2PUserId& userId)
{
    TSMutex::ScopedLock lock(_mutex);
    return _users.count(userId) > 0;
}

// Writes to user only on success; on false the caller's pointer is unchanged.
bool P2PUserManager::FindUser(const P2PUserId& userId, std::shared_ptr<P2PUser>& user)
{
    TSMutex::ScopedLock lock(_mutex);
    auto found = _users.find(userId);
    if (found == _users.end())
        return false;
    if (found->second->HasPeers()) {
        user = found->second;
        return true;
    }
    P2PLog(_logger, 1, "Removing user UID:%s", userId.ToString().c_str());
    _users.erase(found);
    return false;
}

void P2PUserManager::AddUser(const std::shared_ptr<P2PUser>& user)
{
    TSMutex::ScopedLock lock(_mutex);
    TASSERT(_logger, !user->GetUserId().IsUnknownId());
    std::shared_ptr<P2PUser> existing;
    // FindUser has just erased an entry without live peers, so the new user takes a dead one's
    // place but never a live one's.
    if (!FindUser(user->GetUserId(), existing))
        _users[user->GetUserId()] = user;
}

void P2PUserManager::UpdateFromPeerAd(const std::shared_ptr<P2PPeerAd>& peerAd)
{
    TSMutex::ScopedLock lock(_mutex);
    std::set<P2PUserId> userIds;
    peerAd->GetUserIds(userIds);
    TASSERT(_logger, userIds.size()>0);
    std::shared_ptr<P2PPeerManager> peerManager = _accessPoint->GetPeerManager();
    if (!peerManager)
        return;
    std::shared_ptr<P2PPeer> peer = peerManager->UpdateFromPeerAd(peerAd);
    for (const P2PUserId& userId : userIds) {
        std::shared_ptr<P2PUser> user;
        if (!FindUser(userId, user)) {
            user = std::make_shared<P2PUser>(_accessPoint, userId);
            // The new user has no peers yet, and a FindUser from another thread would erase it;
            // _mutex stays held until AddPeer below has run.
            AddUser(user);
        }
        user->AddPeer(peer);
    }
}

bool P2PUserManager::LookUpUser(const P2PUserId& userId)
{
    std::shared_ptr<P2PRdv> rdv = _accessPoint->GetRdv();
    std::list<std::shared_ptr<P2PPeerAd>> peerAds;
    if (!rdv || !rdv->FindPeerAd(userId, P2PPeerId(), true, peerAds))
        return false;
    for (const std::shared_ptr<P2PPeerAd>& peerAd : peerAds)
        UpdateFromPeerAd(peerAd);
    return true;
}
