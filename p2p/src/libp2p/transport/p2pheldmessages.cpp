/*
 * Parks messages until their source user is placed at their source peer. Hold lets a message pass,
 * stores it or drops it, and a stored one makes sure that a pool run is due. ThreadPoolCallback
 * sorts the stored ones under the lock into placed, expired and still waiting, and delivers, logs
 * and asks after releasing it; Recheck adds a run at once. _perPeer, _bytes and _count mirror
 * _held, so Hold and Forget must change them together with it.
 */
#include "transport/p2pheldmessages.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmessageelement.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "services/p2prdv.h"

#include <apr_time.h>

#include <algorithm>
#include <list>
#include <set>
#include <vector>

namespace {
const int kPriority = 127;

// Measured once, in Hold, and kept with the message, so that Forget subtracts exactly what was
// added.
size_t bytesOf(const P2PMessage& message)
{
    std::list<std::shared_ptr<P2PMessageElement>> elements;
    message.GetElements(elements);
    size_t bytes = 0;
    for (const std::shared_ptr<P2PMessageElement>& element : elements)
        bytes += element->GetName().size() + element->GetEncodedContent().size();
    return bytes;
}
}

std::shared_ptr<P2PHeldMessages> P2PHeldMessages::Create(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                                         Deliver deliver)
{
    std::shared_ptr<P2PHeldMessages> held(new P2PHeldMessages(accessPoint, std::move(deliver)));
    // Pool tasks need a shared pointer to this object; a weak one kept here does not keep it alive
    // by itself.
    held->_self = held;
    return held;
}

P2PHeldMessages::P2PHeldMessages(const std::shared_ptr<P2PAccessPoint>& accessPoint, Deliver deliver)
    : _counter("P2PHeldMessages"),
      _logger(getLogger("Zorbel.P2P.NetworkLayer.P2PHeldMessages")),
      _accessPoint(accessPoint),
      _deliver(std::move(deliver)),
      _mutex(std::make_shared<TSMutex>("P2PHeldMessagesMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "P2PHeldMessages _mutex"))
{
}

// Without a rendezvous service nobody counts as placed, so messages wait for their deadline.
bool P2PHeldMessages::IsPlaced(const std::shared_ptr<P2PRdv>& rdv, const P2PUserId& userId, const P2PPeerId& peerId)
{
    return rdv && rdv->IsUserAtPeer(userId, peerId);
}

bool P2PHeldMessages::Hold(const std::shared_ptr<P2PMessage>& message)
{
    const P2PUserId& userId = message->Source().GetUserId();
    if (userId.IsUnknownId())
        return false;
    const P2PPeerId& peerId = message->Source().GetPeerId();
    std::shared_ptr<P2PRdv> rdv = _accessPoint->GetRdv();
    // The shortcut without the lock holds only while nothing at all is held; otherwise this
    // message might overtake an earlier one of the same user and peer.
    if (_count == 0 && IsPlaced(rdv, userId, peerId))
        return false;
    const int64_t now = apr_time_now();
    const size_t bytes = bytesOf(*message);
    bool room = false;
    {
        TSMutex::ScopedLock lock(_mutex);
        const Key key(peerId, userId);
        // Looked at under the lock: a placing stored after this look finds
        // the message held and has it looked at again.
        if (_held.find(key) == _held.end() && IsPlaced(rdv, userId, peerId))
            return false;
        // Reached when the user is not placed, or has messages waiting that this one must stay
        // behind.
        auto perPeer = _perPeer.find(peerId);
        const size_t ofPeer = perPeer == _perPeer.end() ? 0 : perPeer->second;
        // Subtracting cannot wrap, as this test keeps _bytes within kMaxBytes, while a sum might
        // overflow. With 8000000 of the 8388608 bytes in use, a message of 388608 still fits.
        room = _count < kMaxMessages && ofPeer < kMaxMessagesPerPeer && bytes <= kMaxBytes - _bytes;
        if (room) {
            const int64_t wait = TTimings::get(TTimings::P2PHeldMessageWait);
            _held[key].push_back(Held{message, now + wait, bytes});
            ++_perPeer[peerId];
            _bytes += bytes;
            ++_count;
            PostRun(now + std::min(wait, TTimings::get(TTimings::P2PLocateAtOnceInterval)));
        }
    }
    // A dropped message also returns true: it has been dealt with, and the caller must not deliver
    // it.
    if (!room) {
        LogDropped(*message);
        return true;
    }
    P2PLog(_logger, 2, "Holding message from UID:%s at PID:%s to SID:%s until the user is placed there",
           userId.ToString().c_str(), peerId.ToString().c_str(), message->GetServiceId().ToString().c_str());
    if (rdv)
        rdv->LocateAtOnce(peerId);
    return true;
}

void P2PHeldMessages::Recheck(const P2PPeerId& peerId)
{
    if (_count == 0)
        return;
    {
        TSMutex::ScopedLock lock(_mutex);
        if (_perPeer.find(peerId) == _perPeer.end())
            return;
    }
    // Posted without PostRun, so _nextRun still stands for the timed run, which stays queued.
    if (std::shared_ptr<P2PHeldMessages> self = _self.lock())
        _accessPoint->GetThreadPool()->AddTask(ThreadPoolTask(kPriority, apr_time_now(), self, nullptr));
}

void P2PHeldMessages::PostRun(int64_t when)
{
    // A run due no later will post its own successor if messages remain.
    if (_nextRun != 0 && _nextRun <= when)
        return;
    std::shared_ptr<P2PHeldMessages> self = _self.lock();
    if (!self)
        return;
    // A later run already queued is not withdrawn: with 500 queued and 300 asked for, both take
    // place, and the second is just one more look.
    _nextRun = when;
    _accessPoint->GetThreadPool()->AddTask(ThreadPoolTask(kPriority, when, self, nullptr));
}

void P2PHeldMessages::Forget(const Held& held, const P2PPeerId& peerId)
{
    auto perPeer = _perPeer.find(peerId);
    // Peers with nothing held leave the map, which is how Recheck tells that there is nothing to
    // look at.
    if (perPeer != _perPeer.end() && --perPeer->second == 0)
        _perPeer.erase(perPeer);
    _bytes -= held.bytes;
    --_count;
}

void P2PHeldMessages::ThreadPoolCallback()
{
    std::shared_ptr<P2PRdv> rdv = _accessPoint->GetRdv();
    const int64_t now = apr_time_now();
    std::vector<std::shared_ptr<P2PMessage>> placed;
    std::vector<std::shared_ptr<P2PMessage>> expired;
    std::set<P2PPeerId> unplaced;
    {
        TSMutex::ScopedLock lock(_mutex);
        // A run from Recheck that comes before the timed one leaves the mark alone. A due run must
        // clear it before PostRun below, which would otherwise take this run for the coming one
        // and post nothing.
        if (_nextRun != 0 && _nextRun <= now)
            _nextRun = 0;
        int64_t next = now + TTimings::get(TTimings::P2PLocateAtOnceInterval);
        for (auto it = _held.begin(); it != _held.end();) {
            const P2PPeerId& peerId = it->first.first;
            std::deque<Held>& waiting = it->second;
            const bool isPlaced = IsPlaced(rdv, it->first.second, peerId);
            // Being placed is tested once for the whole queue and outweighs the deadline: a late
            // message whose user is placed by now is still delivered.
            while (!waiting.empty() && (isPlaced || waiting.front().deadline <= now)) {
                (isPlaced ? placed : expired).push_back(waiting.front().message);
                // Must come before pop_front, since it reads the entry through a reference.
                Forget(waiting.front(), peerId);
                waiting.pop_front();
            }
            if (waiting.empty()) {
                it = _held.erase(it);
                continue;
            }
            // A set, so a peer with several waiting users is asked about once in each run.
            unplaced.insert(peerId);
            // The next run comes after the interval, or sooner if a front message expires before
            // that.
            next = std::min(next, waiting.front().deadline);
            ++it;
        }
        if (_count > 0)
            PostRun(next);
    }
    // The vectors own the messages by now, so delivering needs neither the lock nor _held.
    for (const std::shared_ptr<P2PMessage>& message : placed)
        _deliver(message);
    for (const std::shared_ptr<P2PMessage>& message : expired)
        LogDropped(*message);
    if (rdv)
        for (const P2PPeerId& peerId : unplaced)
            rdv->LocateAtOnce(peerId);
}

void P2PHeldMessages::LogDropped(const P2PMessage& message)
{
    P2PLog(_logger, 3, "Received message from UID:%s not known at PID:%s, dropped",
           message.Source().GetUserId().ToString().c_str(), message.Source().GetPeerId().ToString().c_str());
}
