#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/tmemorycounter.h"
#include "log/tsmutex.h"
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>

class P2PAccessPoint;
class P2PMessage;
class P2PRdv;

// Received messages for this peer whose source user the rendezvous service
// does not place at their source peer. The source peer is proved by its
// connection's certificate, the users it serves only by the central
// service: such a message waits here while the service is asked about the
// peer (P2PRdv::LocateAtOnce, again each TTimings::P2PLocateAtOnceInterval),
// and goes on to its receivers, with its receipt, once a stored
// advertisement places its user there. One still waiting after
// TTimings::P2PHeldMessageWait is dropped with a log line, and so is one for
// which there is no room (kMaxMessages, kMaxMessagesPerPeer, kMaxBytes). A
// message of a user and peer with messages waiting waits behind them.
//
// Any thread may call it; the looks at the held messages run on the access
// point's pool, and messages are delivered outside the lock. Lock: _mutex
// guards the held messages, their counts and _nextRun; it comes before the
// rendezvous service's store, and nothing is delivered or asked while it is
// held.
class P2PHeldMessages : public ThreadPoolCallbackInterface
{
public:
    using Deliver = std::function<void(const std::shared_ptr<P2PMessage>&)>;
    static constexpr size_t kMaxMessages = 64;
    static constexpr size_t kMaxMessagesPerPeer = 16;
    // Element bytes as received (Base64), over all held messages.
    static constexpr size_t kMaxBytes = size_t(8) << 20;

    // deliver: hands a message on to its receivers; called on the pool.
    static std::shared_ptr<P2PHeldMessages> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                                   Deliver deliver);
    P2PHeldMessages(const P2PHeldMessages&) = delete;
    P2PHeldMessages& operator=(const P2PHeldMessages&) = delete;

    // False when the message may be delivered now: it names no source user,
    // or its user is placed at its peer with nothing of theirs waiting. True
    // when it was taken: held, or dropped with a log line.
    bool Hold(const std::shared_ptr<P2PMessage>& message);
    // An advertisement of the peer was stored: its messages are looked at at once.
    void Recheck(const P2PPeerId& peerId);
    size_t Count() const { return _count; }

    void ThreadPoolCallback() override;

private:
    using Key = std::pair<P2PPeerId, P2PUserId>;  // source peer, source user
    struct Held
    {
        std::shared_ptr<P2PMessage> message;
        int64_t deadline;  // plain clock, microseconds
        size_t bytes;
    };

    P2PHeldMessages(const std::shared_ptr<P2PAccessPoint>& accessPoint, Deliver deliver);
    static bool IsPlaced(const std::shared_ptr<P2PRdv>& rdv, const P2PUserId& userId, const P2PPeerId& peerId);
    void LogDropped(const P2PMessage& message);
    // A look due at when, unless one is due sooner; under _mutex.
    void PostRun(int64_t when);
    void Forget(const Held& held, const P2PPeerId& peerId);  // under _mutex

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    const Deliver _deliver;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::weak_ptr<P2PHeldMessages> _self;
    std::map<Key, std::deque<Held>> _held;  // in order of arrival; guarded by _mutex
    std::map<P2PPeerId, size_t> _perPeer;   // guarded by _mutex
    size_t _bytes = 0;                      // guarded by _mutex
    int64_t _nextRun = 0;                   // the soonest timed look posted, 0: none; guarded by _mutex
    // Written under _mutex; read without it to keep the common case cheap.
    std::atomic<size_t> _count{0};
};
