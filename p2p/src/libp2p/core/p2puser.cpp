/*
 * Fans a message for one account out to the peers that advertise it. AddPeer fills a list of weak
 * references; SendMessage and HasPeers walk it under the same mutex and test each entry, since a
 * peer can go away between calls. Dead entries are passed over but stay in the list.
 */
#include "core/p2puser.h"

#include "core/p2pmessage.h"
#include "core/p2ppeer.h"
#include "core/tdeadlockdetectormanager.h"

P2PUser::P2PUser(const std::shared_ptr<P2PAccessPoint>& accessPoint, const P2PUserId& userId)
    : _counter("P2PUser"),
      _logger(getLogger("Zorbel.P2P.AbstractLayer.P2PUser")),
      _accessPoint(accessPoint),
      _mutex(std::make_shared<TSMutex>("P2PUserMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "User _mutex")),
      _userId(userId)
{
    if (_deadlockUnit)
        _deadlockUnit->SetDescription(userId.ToString());
}

void P2PUser::AddPeer(const std::shared_ptr<P2PPeer>& peer)
{
    TSMutex::ScopedLock lock(_mutex);
    for (const std::weak_ptr<P2PPeer>& entry : _peers)
        if (std::shared_ptr<P2PPeer> known = entry.lock())
            if (known->GetPeerId() == peer->GetPeerId())
                return;
    _peers.push_back(peer);
}

bool P2PUser::SendMessage(const std::shared_ptr<P2PMessage>& message)
{
    TSMutex::ScopedLock lock(_mutex);
    bool taken = false;
    for (const std::weak_ptr<P2PPeer>& entry : _peers) {
        std::shared_ptr<P2PPeer> peer = entry.lock();
        if (!peer)
            continue;
        // Each peer needs its own copy because its id is written into the destination. With three
        // entries, one of them dead, two copies are queued and the result is true.
        std::shared_ptr<P2PMessage> copy = message->Clone();
        copy->Destination().SetPeerId(peer->GetPeerId());
        peer->QueueMessage(copy);
        taken = true;
    }
    return taken;
}

bool P2PUser::HasPeers()
{
    TSMutex::ScopedLock lock(_mutex);
    for (const std::weak_ptr<P2PPeer>& entry : _peers)
        if (!entry.expired())
            return true;
    return false;
}
