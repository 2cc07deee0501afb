#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/threadpooltask.h"
#include "base/tmemorycounter.h"
#include "core/networkconnectioncallbackinterface.h"
#include "core/networkconnectionsendfailureinterface.h"
#include "core/p2ppeerid.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"

#include <apr_time.h>

#include <atomic>
#include <list>
#include <memory>

class NetworkConnection;
class P2PAccessPoint;
class P2PMessage;
class P2PMessageQueue;
class P2PPeerAd;

// One remote peer: the messages waiting for it, the connections to it (the
// one in use in front) and its advertisement, held weakly. Its send task
// drains the queue over a connection, opens one from the advertisement, or
// goes through the relay the advertisement names; after the first relayed
// message it stays with the relay for a while. An advertisement whose
// address answered as someone else is taken as incorrect.
//
// Lock: the peer mutex guards the fields; callbacks from connection threads
// only try it and skip their scheduling when it is busy. It is never held
// across a network operation.
class P2PPeer : public NetworkConnectionSendFailureInterface,
                public NetworkConnectionCallbackInterface,
                public ThreadPoolCallbackInterface
{
public:
    static std::shared_ptr<P2PPeer> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                           const std::shared_ptr<P2PPeerAd>& peerAd);
    static std::shared_ptr<P2PPeer> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                           const std::shared_ptr<NetworkConnection>& connection);
    static std::shared_ptr<P2PPeer> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                           const P2PPeerId& peerId);
    P2PPeer(const P2PPeer&) = delete;
    P2PPeer& operator=(const P2PPeer&) = delete;

    bool QueueMessage(const std::shared_ptr<P2PMessage>& message);
    bool AddConnection(const std::shared_ptr<NetworkConnection>& connection);
    void SetPeerAd(const std::shared_ptr<P2PPeerAd>& peerAd);
    bool IsConnected();
    // May open a new connection.
    bool HasActiveConnection();
    void DropConnections();
    void SetKeepAlive(bool keepAlive);
    bool IsKeepAlive();
    void Stop();
    // True when the peer may be retired: not connected, no valid
    // advertisement and nothing done since olderThan.
    bool CheckExpiredMessages(int64_t olderThan);
    P2PPeerId GetPeerId() const { return _peerId; }
    // The connections, in front the one in use; for tests.
    size_t GetConnectionCount();

    void OnFailedSend(std::shared_ptr<P2PGenericMessage> message) override;
    void OnConnectionAuthenticated(std::shared_ptr<NetworkConnection> connection) override;
    void OnConnectionAuthenticationFailed(std::shared_ptr<NetworkConnection> connection, int reason) override;
    void ThreadPoolCallback() override;

private:
    P2PPeer(const std::shared_ptr<P2PAccessPoint>& accessPoint, const P2PPeerId& peerId);
    static std::shared_ptr<P2PPeer> _Finish(P2PPeer* made);

    // Writes the message at once when the queue and its task can be passed by.
    bool _SendNow(const std::shared_ptr<P2PMessage>& message);
    void _ScheduleSend(bool fromTask, int64_t delay, bool tryLock);
    // A connection thread that found the mutex busy may not wait for it,
    // yet its message must not wait for some later event: a pool thread
    // schedules for it.
    class DeferredSchedule;
    void _ScheduleFromPool();
    void _SendQueued();
    void _ScheduleIfPending();
    bool _FindUsableConnection(std::shared_ptr<NetworkConnection>& connection);
    bool _GetActiveConnection(std::shared_ptr<NetworkConnection>& connection);
    // The ad, if still held; under _mutex, as other threads set it.
    std::shared_ptr<P2PPeerAd> _GetPeerAd();
    void _MoveToFront(const std::shared_ptr<NetworkConnection>& connection);
    void _AnnounceOwnAd();
    void _PruneConnections();
    bool _RouteThroughRelay(const std::shared_ptr<P2PMessage>& message);
    bool _IsValid();

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::list<std::shared_ptr<NetworkConnection>> _connections;
    int64_t _relayUntil = 0;
    const P2PPeerId _peerId;
    std::shared_ptr<P2PMessageQueue> _messageQueue;  // its own lock
    bool _keepAlive = false;
    std::weak_ptr<ThreadPoolTask::SingleExecutionController> _sendController;
    // The send task is between its start and its last look at the queue; a
    // message queued meanwhile asks it to run again.
    bool _sendRunning = false;
    bool _sendAgain = false;
    bool _valid = true;
    int64_t _lastActivity;
    int64_t _announcedAdExpiry = 0;
    std::weak_ptr<P2PPeer> _self;
    std::atomic<bool> _incorrectAd{false};
    std::weak_ptr<P2PPeerAd> _peerAd;
};
