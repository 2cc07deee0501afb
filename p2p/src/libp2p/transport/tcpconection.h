#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/tmemorycounter.h"
#include "core/hostname.h"
#include "core/port.h"
#include "core/socketcallbackinterface.h"
#include "core/tdeadlockdetectorunit.h"
#include "core/tsqueue.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "transport/networkconnection.h"

#include <apr_time.h>

#include <atomic>
#include <memory>

class P2PMyInfo;
class SocketPollset;
class TCPSocket;
class ThreadPool;

// A TCP connection to one remote peer, opened here (directly or through the
// proxy's CONNECT tunnel) or accepted. Both ends prove who they are with the
// welcome handshake: "WM" with the own id and a random number, then "WR"
// with the own certificate encrypted under the other's number. The accepting
// end answers with its "WR" only once the initiator's has verified, so an
// unproven initiator never gets the acceptor's certificate. Frames that come
// before the handshake ends wait in a short queue.
//
// Locks: _mutex (connecting, the handshake, sending, dropping) before
// _variableMutex (the small fields and the queue); socket events take only
// _variableMutex.
class TCPConection : public NetworkConnection,
                     public SocketCallbackInterface,
                     public ThreadPoolCallbackInterface
{
public:
    enum State {
        CONNECTION_DISCONNECTED = 0,
        PHYSICAL_CONNECTION_CONNECTING = 1,
        PHYSICAL_CONNECTION_ONLY = 2,
        AUTHENTICATION_STARTED = 3,
        WELCOME_MESSAGE_SENT = 4,
        WELCOME_RESPONSE_SENT = 6,
        CONNECTION_AUTHENTICATED = 8,
        CONNECTION_FAILED = 9
    };
    // The frames that may wait for the end of the handshake. Behind the
    // peer's response its messages may follow at once, as many as it has:
    // those are bounded by their bytes, half of what one message may hold.
    static const size_t kPreAuthLimit = 16;
    static const size_t kBehindResponseBytes = 16 * 1024 * 1024;

    static std::shared_ptr<TCPConection> Create(const std::shared_ptr<ThreadPool>& threadPool,
                                                const std::shared_ptr<SocketPollset>& pollset,
                                                const std::shared_ptr<P2PMyInfo>& myInfo, const Hostname& hostname,
                                                const Port& port, const P2PPeerId& peerId = P2PPeerId());
    static std::shared_ptr<TCPConection> Create(const std::shared_ptr<ThreadPool>& threadPool,
                                                const std::shared_ptr<SocketPollset>& pollset,
                                                const std::shared_ptr<P2PMyInfo>& myInfo,
                                                const std::shared_ptr<TCPSocket>& socket);
    ~TCPConection() override;
    TCPConection(const TCPConection&) = delete;
    TCPConection& operator=(const TCPConection&) = delete;

    bool Connect() override;
    bool IsConnected() override;
    bool IsConnecting() override;
    bool IsValid() override;
    bool IsIncoming() override;
    P2PPeerId GetPeerId() override;
    int64_t GetLastUsed() override;
    bool SendMessage(const std::shared_ptr<P2PGenericMessage>& message) override;
    bool DropConnection() override;
    bool DropIfExpired(int64_t threshold) override;
    void KeepAlive(bool keepAlive) override;
    void SetSendFailureCallback(const std::weak_ptr<NetworkConnectionSendFailureInterface>& callback) override;
    std::string ToString() override;

    // Begins the handshake on a connected socket; the transport calls it for accepted ones.
    bool _StartConnection();
    int _GetState();

    void OnSocketMessageReceived(std::shared_ptr<P2PGenericMessage> message) override;
    bool OnSocketFrameReceived(const char* bytes, size_t length) override;
    void OnSocketSendFailed(std::shared_ptr<P2PGenericMessage> message) override;
    void OnSocketMessageSent(std::shared_ptr<P2PGenericMessage> message) override;
    void OnSocketClose() override;
    void ThreadPoolCallback() override;

private:
    TCPConection(const std::shared_ptr<ThreadPool>& threadPool, const std::shared_ptr<SocketPollset>& pollset,
                 const std::shared_ptr<P2PMyInfo>& myInfo, const std::shared_ptr<TCPSocket>& socket,
                 const Hostname& hostname, const Port& port, const P2PPeerId& peerId, bool incoming);

    bool _CreateSocket();
    bool _CreateProxyTunnel();
    bool _AuthenticateNewConnection();
    bool _ReceiveWelcome(const std::shared_ptr<P2PGenericMessage>& message);
    bool _SendResponse();
    bool _ReceiveResponse(const std::shared_ptr<P2PGenericMessage>& message);
    void _OnAuthenticated();
    bool _Fail(int reason);
    void _NotifyAuthenticationFailed(int reason);
    void _Deliver(const std::shared_ptr<P2PGenericMessage>& message);
    void _Deliver(const char* bytes, size_t length);
    std::shared_ptr<P2PGenericMessage> _NextQueued();
    bool _Drop();
    void _Touch();
    void _SetState(int state);
    bool _IsSocketConnected();
    // As above, with _variableMutex held.
    bool _SocketConnected();
    std::shared_ptr<TCPSocket> _GetSocket();

    TMemoryCounter _counter;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TSMutex> _variableMutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    TLoggerPtr _logger;
    std::shared_ptr<ThreadPool> _threadPool;
    std::shared_ptr<SocketPollset> _pollset;
    std::shared_ptr<TCPSocket> _socket;  // replaced under both mutexes
    std::shared_ptr<P2PMyInfo> _myInfo;
    std::weak_ptr<NetworkConnectionSendFailureInterface> _sendFailureCallback;  // under _variableMutex
    std::weak_ptr<TCPConection> _self;
    P2PPeerId _peerId;                                                          // under _mutex
    const Hostname _hostname;
    const Port _port;
    std::shared_ptr<TSQueue<P2PGenericMessage>> _preAuthQueue;  // under _variableMutex
    size_t _preAuthCount = 0;                                   // under _variableMutex
    size_t _behindResponseBytes = 0;                            // under _variableMutex
    bool _preAuthDropped = false;                               // under _variableMutex
    // Shared with every message handed on; null until authenticated.
    std::shared_ptr<const P2PPeerId> _authenticatedPeerId;  // under _variableMutex
    int32_t _key = 0;
    std::string _peerKey;  // the peer's "AV", kept by the accepting end until the peer's "WR" verifies
    const bool _incoming;
    std::atomic<int64_t> _lastUsed;
    bool _keepAlive = false;  // under _variableMutex
    int _state;               // under _variableMutex
};
