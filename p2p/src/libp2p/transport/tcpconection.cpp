/*
 * Runs one TCP link to a peer: it opens the socket, through a proxy tunnel if one is configured,
 * proves both ends' identity in a handshake, then passes messages between the socket and the
 * observers. The handshake is a state machine: _StartConnection takes its first step, and each
 * frame that comes in before authentication is queued with a pool task that takes the next. _mutex
 * lets one thread at a time take a handshake step or send; _variableMutex guards the state, the
 * socket pointer and the queue. Where both are needed, _mutex is taken first. Frames reach the
 * observers only after authentication, the queued ones before later ones.
 */
#include "transport/tcpconection.h"

#include "base/threadpool.h"
#include "base/tthrottledline.h"
#include "base/ttimings.h"
#include "core/p2pabstractchararray.h"
#include "core/p2pmessage.h"
#include "core/p2pmyinfo.h"
#include "core/p2pwelcomemessage.h"
#include "core/p2pwelcomeresponse.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "log/tassert.h"
#include "log/tlogtext.h"
#include "services/p2ppeercertificate.h"
#include "transport/p2pproxytunnel.h"
#include "transport/socketpollsetbucket.h"
#include "transport/tcpsocket.h"
#include "transport/unabletocreatesocketexception.h"
#include "xml/txmldoc.h"

#include <openssl/rand.h>

#include <cstdlib>

namespace {
// Looked up once: a stranger's connections each make one.
const TLoggerPtr& connectionLogger()
{
    // Initialised by the first call, and only once even when several threads make that call
    // together.
    static const TLoggerPtr logger = getLogger("Zorbel.P2P.NetworkLayer.TCPConection");
    return logger;
}

const int kHandshakePriority = 129;

// Lines anyone who reaches the peer port can cause once per connection: each
// at most once a period for the whole process, counting the connections.
const TThrottledLine::Tally kConnections{"connection"};
TThrottledLine g_disconnected{TTimings::P2PHandshakeLogPeriod, kConnections};
TThrottledLine g_starting{TTimings::P2PHandshakeLogPeriod, kConnections};
TThrottledLine g_broken{TTimings::P2PHandshakeLogPeriod, kConnections};
TThrottledLine g_tooManyFrames{TTimings::P2PHandshakeLogPeriod, kConnections};
TThrottledLine g_malformedWelcome{TTimings::P2PHandshakeLogPeriod, kConnections};
TThrottledLine g_unusableKey{TTimings::P2PHandshakeLogPeriod, kConnections};
TThrottledLine g_malformedResponse{TTimings::P2PHandshakeLogPeriod, kConnections};
TThrottledLine g_failedProof{TTimings::P2PHandshakeLogPeriod, kConnections};

// A handshake number from the cryptographic source, 1 to 2^31-1.
int32_t randomKey()
{
    uint32_t value = 0;
    // Draws again while the low 31 bits are all zero, and after a failed draw, which resets the
    // value. So 0x80000000 is drawn again, 0x80000001 gives 1, and the call does not return as
    // long as the source keeps failing.
    while ((value & 0x7fffffffu) == 0)
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
            value = 0;
    return static_cast<int32_t>(value & 0x7fffffffu);
}

std::string textOf(const P2PGenericMessage& message)
{
    // Built with the explicit length, so zero bytes within the message are kept.
    std::shared_ptr<P2PAbstractCharArray> bytes = message.Serialise();
    return std::string(bytes->GetData(), bytes->GetLength());
}

// A peer's bytes for the log: the length and at most 64 of them, loggable.
std::string dump(const std::string& text)
{
    // The length is that of the whole text: a frame of 5000 bytes is logged as 5000 bytes with its
    // first 64 behind it.
    return "(" + std::to_string(text.size()) + " bytes) " + TLogText::loggable(text.substr(0, 64));
}

// What a peer id is: 32 hexadecimal digits. No other can ever prove itself.
bool wellFormedPeerId(const std::string& id)
{
    // Letters of either case pass; 31 digits, or 32 characters with a 'g' among them, do not.
    return id.size() == 32 && id.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The peer's "AV" as a number under which the certificate can be encrypted
// (1 to 2^31-1), else 0: leading blanks, a sign and digits, as strtol reads it.
int32_t usableKey(const std::string& text)
{
    // Text without digits reads as 0 and whatever follows the digits is ignored: "12abc" gives 12,
    // while "abc" and "-5" give 0.
    const long key = std::strtol(text.c_str(), nullptr, 10);
    return key >= 1 && key <= 0x7fffffff ? static_cast<int32_t>(key) : 0;
}

// Reports no failure to its caller, so callers have to check the fields they need: the peer id of
// a welcome, the "AR" of a response.
void readRecord(TSerialXML::Branch& record, const char* root, const std::string& text)
{
    TXMLDoc doc(root);
    doc.parseQuietly(text.c_str(), text.size());
    TSerialXML::fromMessage(record, doc, "/");
}
}

std::shared_ptr<TCPConection> TCPConection::Create(const std::shared_ptr<ThreadPool>& threadPool,
                                                   const std::shared_ptr<SocketPollset>& pollset,
                                                   const std::shared_ptr<P2PMyInfo>& myInfo,
                                                   const Hostname& hostname, const Port& port,
                                                   const P2PPeerId& peerId)
{
    std::shared_ptr<TCPConection> made(
        new TCPConection(threadPool, pollset, myInfo, nullptr, hostname, port, peerId, false));
    // A constructor cannot yet hand out a shared pointer to its own object, so _self is set here.
    // The socket's observer list, the handshake tasks and the observer calls all take the
    // connection from it.
    made->_self = made;
    return made;
}

std::shared_ptr<TCPConection> TCPConection::Create(const std::shared_ptr<ThreadPool>& threadPool,
                                                   const std::shared_ptr<SocketPollset>& pollset,
                                                   const std::shared_ptr<P2PMyInfo>& myInfo,
                                                   const std::shared_ptr<TCPSocket>& socket)
{
    // The peer id stays unknown until the welcome names one; host and port stay empty, since an
    // incoming connection never dials.
    std::shared_ptr<TCPConection> made(
        new TCPConection(threadPool, pollset, myInfo, socket, Hostname(), Port(), P2PPeerId(), true));
    made->_self = made;
    return made;
}

// An accepted socket is connected already, so an incoming connection starts in the state from
// which the handshake begins; an outgoing one has to pass through _CreateSocket first. _lastUsed
// starts at the present time because IsConnecting and DropIfExpired both measure from it.
TCPConection::TCPConection(const std::shared_ptr<ThreadPool>& threadPool,
                           const std::shared_ptr<SocketPollset>& pollset, const std::shared_ptr<P2PMyInfo>& myInfo,
                           const std::shared_ptr<TCPSocket>& socket, const Hostname& hostname, const Port& port,
                           const P2PPeerId& peerId, bool incoming)
    : _counter("TCPConection"),
      _mutex(std::make_shared<TSMutex>("TCPConnectionMutex")),
      _variableMutex(std::make_shared<TSMutex>("TCPConnectionVariableMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "TCP Connection _mutex")),
      _logger(connectionLogger()),
      _threadPool(threadPool),
      _pollset(pollset),
      _socket(socket),
      _myInfo(myInfo),
      _peerId(peerId),
      _hostname(hostname),
      _port(port),
      _incoming(incoming),
      _lastUsed(apr_time_now()),
      _state(incoming ? PHYSICAL_CONNECTION_ONLY : CONNECTION_DISCONNECTED)
{
    if (_deadlockUnit)
        _deadlockUnit->SetDescription(peerId.IsUnknownId() ? "Incoming connection" : peerId.ToString());
    LOG4CXX_TRACE(_logger, "TCP connection created");
}

// _self can no longer be locked at this point; _Drop works with the bare pointer and the socket
// alone.
TCPConection::~TCPConection()
{
    LOG4CXX_TRACE(_logger, "destroying TCPConection to PID " << _peerId.ToString());
    _Drop();
}

// True says that the TCP link is up or a handshake is under way, not that the peer is
// authenticated: observers hear of that later. The result of _StartConnection is not needed, since
// a failed tunnel or handshake destroys the socket and the last line looks at that.
bool TCPConection::Connect()
{
    LOG4CXX_TRACE(_logger, "Connect");
    if (_incoming)
        return false;
    // IsConnecting also marks a handshake that has run out of time as failed, so such a connection
    // goes on from here to a new socket.
    if (IsConnected() || IsConnecting())
        return true;
    if (!_CreateSocket()) {
        LOG4CXX_DEBUG(_logger, "Unable to establish connection " << GetPeerId().ToString() << " ip "
                                                                  << _hostname.ToString() << " port "
                                                                  << _port.GetNumber());
        return false;
    }
    _StartConnection();
    return _IsSocketConnected();
}

bool TCPConection::_CreateSocket()
{
    std::shared_ptr<TCPSocket> socket;
    {
        TSMutex::ScopedLock lock(_mutex);
        if (_incoming) {
            LOG4CXX_WARN(_logger, "Attempted to create an outgoing socket on an incoming connection");
            return false;
        }
        _SetState(PHYSICAL_CONNECTION_CONNECTING);
        if (_hostname.GetProtocol() != Hostname::Tcp) {
            P2PLog(_logger, 4, "Asked to connect over protocol other than TCP, connection to %s aborted",
                   _hostname.ToString().c_str());
            return false;
        }
        Hostname proxyHost;
        Port proxyPort;
        int hostHeader = 0;
        std::string headerLine;
        const bool proxy = _myInfo->GetProxy(proxyHost, proxyPort, hostHeader, headerLine);
        if (proxy && !P2PProxyTunnel::IsValidTarget(_hostname.GetHost(), _port.GetNumber())) {
            // Nothing goes to the proxy for an address that would break its request.
            LOG4CXX_ERROR(_logger, "Refused to ask the proxy for an invalid address");
            _SetState(CONNECTION_DISCONNECTED);
            return false;
        }
        try {
            // With a proxy the socket goes to the proxy's address; the peer's own address is sent
            // later, when _CreateProxyTunnel asks for the tunnel.
            socket = proxy ? TCPSocket::Create(_threadPool, _pollset, proxyHost.GetHost(),
                                               static_cast<uint16_t>(proxyPort.GetNumber()))
                           : TCPSocket::Create(_threadPool, _pollset, _hostname.GetHost(),
                                               static_cast<uint16_t>(_port.GetNumber()));
        } catch (const UnableToCreateSocketException& e) {
            TSMutex::ScopedLock variables(_variableMutex);
            _state = CONNECTION_DISCONNECTED;
            P2PLog(_logger, 4, "Unable to create socket %s", e.what());
            return false;
        }
        // The pointer changes with both mutexes held, so a thread that holds either one sees a
        // steady value.
        TSMutex::ScopedLock variables(_variableMutex);
        _socket = socket;
    }
    // Connects with neither mutex held, so that GetPeerId, SendMessage and the state queries on
    // other threads do not wait for the network.
    if (socket->Connect()) {
        _SetState(PHYSICAL_CONNECTION_ONLY);
        LOG4CXX_TRACE(_logger, "Changed state to PHYSICAL_CONNECTION_ONLY " << GetPeerId().ToString());
        return true;
    }
    _SetState(CONNECTION_DISCONNECTED);
    LOG4CXX_TRACE(_logger, "Changed state to CONNECTION_DISCONNECTED " << GetPeerId().ToString());
    return false;
}

// Asks for the proxy's settings again, for the header fields; the caller has just found that a
// proxy is set. It has to run before the socket is given its observer and watched, or the proxy's
// answer could be taken for a frame of the peer.
bool TCPConection::_CreateProxyTunnel()
{
    Hostname proxyHost;
    Port proxyPort;
    int hostHeader = 0;
    std::string headerLine;
    _myInfo->GetProxy(proxyHost, proxyPort, hostHeader, headerLine);
    std::shared_ptr<TCPSocket> socket = _GetSocket();
    return socket && P2PProxyTunnel::Open(*socket, _logger, _hostname.GetHost(), _port.GetNumber(), hostHeader != 0,
                                          headerLine);
}

// True means that the handshake was started, not that it succeeded. The order matters: tunnel,
// observer, queue, first step, and only then reception.
bool TCPConection::_StartConnection()
{
    LOG4CXX_TRACE(_logger, "Starting _StartConnection");
    // An accepted socket its peer closed at once: anyone who reaches the
    // port can cause it per connection.
    if (!_IsSocketConnected()) {
        g_disconnected.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_WARN(_logger, "Tried to start new connection with a disconnected socket" << since);
        });
        return false;
    }
    std::shared_ptr<TCPSocket> socket = _GetSocket();
    Hostname proxyHost;
    Port proxyPort;
    int hostHeader = 0;
    std::string headerLine;
    if (!_incoming && _myInfo->GetProxy(proxyHost, proxyPort, hostHeader, headerLine) && !_CreateProxyTunnel()) {
        LOG4CXX_WARN(_logger, "Unable to create proxy tunnel");
        socket->DestroySocket();
        return false;
    }
    socket->Add(_self.lock());
    {
        TSMutex::ScopedLock variables(_variableMutex);
        // Has to exist before reception starts: without a queue OnSocketMessageReceived drops each
        // frame that comes before authentication. The counters start again with it, so an earlier
        // attempt does not use up this one's limits.
        _preAuthQueue = std::make_shared<TSQueue<P2PGenericMessage>>();
        _preAuthCount = 0;
        _preAuthDropped = false;
        _behindResponseBytes = 0;
    }
    // Sends the welcome from the calling thread. It normally returns false here, since nothing has
    // been received yet and the step stops at the empty queue.
    _AuthenticateNewConnection();
    // Watched in one step with the look at whether it is still open: another
    // thread may close it at any moment (the welcome's write there, a
    // displacement, a drop), and a close that came first has told this
    // connection already.
    socket->StartReceivingIfOpen();
    return true;
}

// Runs once for each frame queued during the handshake. A task that finds its frame already
// handled by an earlier one does no harm: it stops at the empty queue or at the finished state.
void TCPConection::ThreadPoolCallback()
{
    _AuthenticateNewConnection();
}

// Takes the handshake as far as the queued frames allow; false means "not yet" as well as
// "failed". Typically the first call sends the welcome, the second takes the peer's welcome and
// the third its response. Had both frames been waiting, the second call would handle both and the
// third would find the connection authenticated. _mutex is held throughout, so tasks on several
// workers take their steps one after the other.
bool TCPConection::_AuthenticateNewConnection()
{
    TSMutex::ScopedLock lock(_mutex);
    const int state = _GetState();
    if (state == PHYSICAL_CONNECTION_ONLY) {
        // IsConnecting measures the handshake's timeout from _lastUsed, so the time allowed starts
        // afresh here.
        _Touch();
        _SetState(AUTHENTICATION_STARTED);
        if (!_incoming)
            P2PLog(_logger, 2, "Starting authentication to PID:%s", _peerId.ToString().c_str());
        else
            g_starting.note([&](const TThrottledLine::Since& since) {
                LOG4CXX_INFO(_logger, "Starting authentication to PID:" << _peerId.ToString() << since);
            });
    } else if (!IsConnecting()) {
        TSMutex::ScopedLock variables(_variableMutex);
        // Loses nothing after a success: _OnAuthenticated empties the queue under the _mutex held
        // here. After a failure the waiting frames are discarded.
        _preAuthQueue.reset();
        if (state == CONNECTION_AUTHENTICATED)
            LOG4CXX_TRACE(_logger, "_AuthenticateNewConnection called in a connected state, connection happened "
                                   "faster then expected and extra threads were scheduled");
        else
            LOG4CXX_DEBUG(_logger, "_AuthenticateNewConnection called in a non connecting state");
        return false;
    }
    if (!_IsSocketConnected()) {
        // Its socket was connected when the handshake began: one closed since
        // then by its far end or another thread is no fault of the handshake.
        if (_GetSocket()) {
            LOG4CXX_TRACE(_logger, "Socket closed before the handshake's step");
            return false;
        }
        g_broken.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_ERROR(_logger, "AuthenticateNewConnection called on a broken or unestablished connection"
                                       << since);
        });
        return false;
    }
    bool tooMany = false;
    {
        TSMutex::ScopedLock variables(_variableMutex);
        tooMany = _preAuthDropped;
    }
    // Failing destroys the socket, whose reader takes this connection's
    // lock: never with that lock held.
    if (tooMany) {
        g_tooManyFrames.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_WARN(_logger, "Too many frames before authentication" << since);
        });
        return _Fail(1);
    }
    // The three steps are separate tests rather than alternatives: each one moves the state on,
    // and the next then runs in the same call.
    if (_GetState() == AUTHENTICATION_STARTED) {
        // The peer has to encrypt its certificate under this number, and _ReceiveResponse decrypts
        // with it. A new one is drawn for each handshake.
        _key = randomKey();
        auto welcome = std::make_shared<P2PWelcomeMessage>();
        welcome->_version = "1.0";
        welcome->_peerId = _myInfo->GetPeerId().ToString();
        welcome->_av = std::to_string(_key);
        _GetSocket()->SendMessage(welcome);
        _SetState(WELCOME_MESSAGE_SENT);
    }
    if (_GetState() == WELCOME_MESSAGE_SENT) {
        std::shared_ptr<P2PGenericMessage> message = _NextQueued();
        // An empty queue is no failure: the state stays as it is, and the task that comes with the
        // next frame resumes here.
        if (!message || !_ReceiveWelcome(message))
            return false;
        // The initiator answers at once; the acceptor waits for the initiator's
        // proof. The state turns first: the acceptor's answer, and the messages
        // it may send right behind it, can come in before the send returns.
        _SetState(WELCOME_RESPONSE_SENT);
        if (!_incoming && !_SendResponse())
            return false;
    }
    if (_GetState() == WELCOME_RESPONSE_SENT) {
        std::shared_ptr<P2PGenericMessage> message = _NextQueued();
        if (!message || !_ReceiveResponse(message))
            return false;
        // Goes out before the state turns to authenticated. SendMessage refuses until then, so no
        // message can get ahead of the response.
        if (_incoming && !_SendResponse())
            return false;
        _OnAuthenticated();
        return true;
    }
    return false;
}

bool TCPConection::_ReceiveWelcome(const std::shared_ptr<P2PGenericMessage>& message)
{
    P2PWelcomeMessage welcome;
    readRecord(welcome, "WM", textOf(*message));
    if (welcome._peerId.IsUnknownId() || !wellFormedPeerId(welcome._peerId.get())) {
        g_malformedWelcome.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_WARN(_logger, "Malformed welcome message" << since);
        });
        return _Fail(1);
    }
    const P2PPeerId received(welcome._peerId.get());
    // A dialled connection must reach the peer it was made for; an incoming one, whose id is
    // unknown so far, takes the id it is told.
    if (!_peerId.IsUnknownId() && !(_peerId == received)) {
        P2PLog(_logger, 3, "Did not connect to the right peer PID: %s", _peerId.ToString().c_str());
        return _Fail(0);
    }
    // Only claimed at this point. _authenticatedPeerId stays unset until a certificate has been
    // verified for this id.
    if (_peerId.IsUnknownId())
        _peerId = received;
    LOG4CXX_TRACE(_logger, "Received welcome message from PID:" << _peerId.ToString());
    _peerKey = welcome._av.get();
    std::shared_ptr<P2PPeerCertificate> certificate = _myInfo->GetPeerCertificate();
    // This is our own certificate, checked against the id our welcome announced, because the far
    // end will verify it against that same id.
    if (!certificate || !certificate->Verify(_myInfo->GetPeerId().ToString())) {
        LOG4CXX_FATAL(_logger, "Certificate is invalid, abort sending authentication response");
        return _Fail(4);
    }
    // The accepting end answers only once the initiator has proved itself,
    // but a number it could never answer under ends the handshake now.
    if (_incoming && usableKey(_peerKey) == 0) {
        g_unusableKey.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_WARN(_logger, "Unable to encrypt certificate" << since);
        });
        return _Fail(4);
    }
    return true;
}

// Answers with our certificate, encrypted under the number from the peer's welcome. The state is
// the caller's business. On false _Fail has already run, so the caller just returns. Only the
// initiator can find the number unusable here, as the acceptor has tested it on receiving the
// welcome.
bool TCPConection::_SendResponse()
{
    std::shared_ptr<P2PPeerCertificate> certificate = _myInfo->GetPeerCertificate();
    const int32_t key = usableKey(_peerKey);
    std::string encrypted;
    if (!certificate || key == 0 || !certificate->Encrypt(key, encrypted)) {
        // The number is not logged: it would let a reader of the log decrypt the answer.
        LOG4CXX_WARN(_logger, "Unable to encrypt certificate");
        return _Fail(4);
    }
    auto response = std::make_shared<P2PWelcomeResponse>();
    response->_ar = encrypted;
    _GetSocket()->SendMessage(response);
    return true;
}

bool TCPConection::_ReceiveResponse(const std::shared_ptr<P2PGenericMessage>& message)
{
    const std::string text = textOf(*message);
    P2PWelcomeResponse response;
    readRecord(response, "WR", text);
    if (response._ar.get().empty()) {
        g_malformedResponse.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_WARN(_logger, "Malformed welcome response " << dump(text) << since);
        });
        return _Fail(1);
    }
    // Decrypted with the number sent in our welcome, then verified for the id the peer's welcome
    // named. An answer that cannot be decrypted and a certificate that does not fit the id end the
    // same way.
    std::shared_ptr<P2PPeerCertificate> certificate = P2PPeerCertificate::Decrypt(_key, response._ar.get());
    if (!certificate || !certificate->Verify(_peerId.ToString())) {
        g_failedProof.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_WARN(_logger, "Authentication failure for PID: " << _peerId.ToString() << since);
        });
        return _Fail(1);
    }
    return true;
}

// Runs with _mutex held by the caller, so another thread's SendMessage waits until the observers
// have been told and the queue is empty.
void TCPConection::_OnAuthenticated()
{
    {
        // Set before the state, so whoever sees the connection authenticated finds the id too. The
        // object is const and shared, so each message can be given the pointer.
        TSMutex::ScopedLock variables(_variableMutex);
        _authenticatedPeerId = std::make_shared<const P2PPeerId>(_peerId);
    }
    _SetState(CONNECTION_AUTHENTICATED);
    P2PLog(_logger, 2, "Successfully authenticated to PID: %s", _peerId.ToString().c_str());
    _Touch();
    // The limit for messages applies only from here on, once the peer has proved itself.
    if (std::shared_ptr<TCPSocket> socket = _GetSocket())
        socket->SetFrameLimit(TCPSocket::kMessageFrameLimit);
    // The end that dialled keeps the link through idle times; the accepting end lets it expire.
    // Set before the observers run, so a choice one of them makes is not overwritten.
    KeepAlive(!IsIncoming());
    // The observers hear of the connection before they get the first message from it, hence this
    // loop ahead of the queue.
    std::shared_ptr<NetworkConnection> self = _self.lock();
    for (auto it = CreateIterator(); !it->IsDone(); it->Next())
        if (std::shared_ptr<NetworkConnectionCallbackInterface> observer; it->Get(observer))
            observer->OnConnectionAuthenticated(self);
    // Each message is popped under the lock and delivered without it. Frames that come in
    // meanwhile are pushed behind: with A and B waiting and C arriving during A's delivery, the
    // order stays A, B, C. The queue is removed under the same lock that finds it empty, so no
    // frame can slip in between and be left there.
    for (;;) {
        std::shared_ptr<P2PGenericMessage> message;
        {
            TSMutex::ScopedLock variables(_variableMutex);
            if (!_preAuthQueue || !_preAuthQueue->TryPop(message)) {
                _preAuthQueue.reset();
                return;
            }
        }
        _Deliver(message);
    }
}

// Returns false in every case, so a step can end with its call. The reason goes to the observers:
// 0 for a peer other than the one dialled, 1 for malformed or surplus frames and a failed proof, 4
// for a certificate that is invalid or cannot be encrypted. The state turns first, so frames still
// arriving are no longer queued; the observers are told before the socket goes.
bool TCPConection::_Fail(int reason)
{
    _SetState(CONNECTION_FAILED);
    {
        TSMutex::ScopedLock variables(_variableMutex);
        _preAuthQueue.reset();
    }
    _NotifyAuthenticationFailed(reason);
    if (std::shared_ptr<TCPSocket> socket = _GetSocket())
        socket->DestroySocket();
    return false;
}

void TCPConection::_NotifyAuthenticationFailed(int reason)
{
    std::shared_ptr<NetworkConnection> self = _self.lock();
    for (auto it = CreateIterator(); !it->IsDone(); it->Next())
        if (std::shared_ptr<NetworkConnectionCallbackInterface> observer; it->Get(observer))
            observer->OnConnectionAuthenticationFailed(self, reason);
}

std::shared_ptr<P2PGenericMessage> TCPConection::_NextQueued()
{
    TSMutex::ScopedLock variables(_variableMutex);
    std::shared_ptr<P2PGenericMessage> message;
    if (_preAuthQueue)
        _preAuthQueue->TryPop(message);
    return message;
}

// Queues, delivers or drops a frame according to the state. The state is checked and the frame
// pushed under one lock, so _OnAuthenticated cannot remove the queue in between.
void TCPConection::OnSocketMessageReceived(std::shared_ptr<P2PGenericMessage> message)
{
    {
        TSMutex::ScopedLock variables(_variableMutex);
        if (_preAuthQueue && _state == CONNECTION_AUTHENTICATED) {
            // The authenticating worker has yet to tell the observers and hand
            // on the handshake's frames: this one goes behind them.
            _preAuthQueue->Push(message);
            return;
        }
        if (_preAuthQueue && IsConnecting()) {
            // Past the limit the frame is not kept; the handshake task fails the
            // connection. Behind the peer's response its messages may follow at
            // once: those go with the connection should the response fail.
            bool kept = false;
            if (_state != WELCOME_RESPONSE_SENT) {
                // Counts the frames received, not those waiting: taking one from the queue does
                // not lower it.
                kept = ++_preAuthCount <= kPreAuthLimit;
            } else {
                // From this state on bytes are counted instead of frames. The peer's response is
                // included if it arrives now, and the sum is not lowered when frames are taken.
                _behindResponseBytes += message->Serialise()->GetLength();
                kept = _behindResponseBytes <= kBehindResponseBytes;
            }
            if (kept)
                _preAuthQueue->Push(message);
            else
                _preAuthDropped = true;
            // Queued for a dropped frame as well: it is this task that sees _preAuthDropped and
            // fails the handshake.
            _threadPool->AddTask(ThreadPoolTask(kHandshakePriority, apr_time_now(), _self.lock(), nullptr));
            return;
        }
    }
    // Delivered outside the lock, since the observers run in the call. In any other state the
    // frame is dropped.
    if (_GetState() == CONNECTION_AUTHENTICATED)
        _Deliver(message);
}

// The direct way for a frame still in the reader's buffer, without a message object made for it
// first. True means it was dealt with here; on false nothing was done. The bytes are not kept
// beyond the call.
bool TCPConection::OnSocketFrameReceived(const char* bytes, size_t length)
{
    {
        TSMutex::ScopedLock variables(_variableMutex);
        // Before and while the handshake's frames are handed on, a frame is
        // kept or dropped as a message of its own.
        if (_preAuthQueue || _state != CONNECTION_AUTHENTICATED)
            return false;
    }
    SocketPollsetBucket::NotePeerMessage();
    _Deliver(bytes, length);
    return true;
}

void TCPConection::_Deliver(const std::shared_ptr<P2PGenericMessage>& raw)
{
    // Held until the delivery returns, because that gets only a bare pointer into it.
    const std::shared_ptr<P2PAbstractCharArray> bytes = raw->Serialise();
    _Deliver(bytes->GetData(), bytes->GetLength());
}

void TCPConection::_Deliver(const char* bytes, size_t length)
{
    // The bytes may be the reader's buffer: read before any observer runs.
    auto message = P2PMessage::FromText(bytes, length, true);
    // Left before _Touch, so frames that cannot be decoded do not keep an idle connection from
    // expiring.
    if (message->Source().GetPeerId().IsUnknownId() || message->Destination().GetPeerId().IsUnknownId()) {
        LOG4CXX_ERROR(_logger, "Received message is not decodable, data dump " << dump(std::string(bytes, length)));
        return;
    }
    {
        // Marks the message with the id proved in the handshake, separate from the source id the
        // message itself states.
        TSMutex::ScopedLock variables(_variableMutex);
        message->SetConnectionPeerId(_authenticatedPeerId);
    }
    _Touch();
    for (auto it = Walk(); !it.IsDone(); it.Next())
        if (std::shared_ptr<NetworkConnectionCallbackInterface> observer; it.Get(observer))
            observer->OnIncomingMessage(message);
}

// False means the connection was not ready and the message was not passed on. True means only that
// the socket has it: the outcome follows in OnSocketMessageSent or OnSocketSendFailed. The
// handshake's own frames do not come this way but go straight to the socket.
bool TCPConection::SendMessage(const std::shared_ptr<P2PGenericMessage>& message)
{
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_TRACE(_logger, "SendMessage, past mutex");
    // Checked first: the ids' texts are copies, made for every message.
    // The logger's own threshold first: the full check walks its parents.
    const auto peerMessage =
        log4cxx::Logger::isDebugEnabledFor(_logger) ? std::dynamic_pointer_cast<P2PMessage>(message) : nullptr;
    if (peerMessage)
        P2PLog(_logger, 1, "Sending message from UID: %s PID %s to UID: %s PID: %s SID: %s",
               peerMessage->Source().GetUserId().ToString().c_str(),
               peerMessage->Source().GetPeerId().ToString().c_str(),
               peerMessage->Destination().GetUserId().ToString().c_str(),
               peerMessage->Destination().GetPeerId().ToString().c_str(),
               peerMessage->GetServiceId().ToString().c_str());
    // Connected, and its socket, in one look: the socket changes only under
    // both mutexes, and this one is held.
    std::shared_ptr<TCPSocket> socket;
    {
        TSMutex::ScopedLock variables(_variableMutex);
        if (_state != CONNECTION_AUTHENTICATED || !_SocketConnected())
            return false;
        socket = _socket;
    }
    _Touch();
    socket->SendMessage(message);
    return true;
}

void TCPConection::OnSocketMessageSent(std::shared_ptr<P2PGenericMessage> message)
{
    // Type 0 has to mean P2PMessage, here and in OnSocketSendFailed, as the cast is not checked.
    if (message->GetMessageType() == 0)
        std::static_pointer_cast<P2PMessage>(message)->SetSent();
    _Touch();
}

// A callback that is set and still alive takes over completely, whatever the message's type, and
// the state is then left alone. Otherwise a P2PMessage is marked dropped, and a failed send of
// type 1 or 2 fails the connection. The callback is called after the lock is released.
void TCPConection::OnSocketSendFailed(std::shared_ptr<P2PGenericMessage> message)
{
    std::shared_ptr<NetworkConnectionSendFailureInterface> callback;
    {
        TSMutex::ScopedLock variables(_variableMutex);
        callback = _sendFailureCallback.lock();
    }
    if (callback) {
        callback->OnFailedSend(message);
        return;
    }
    if (message->GetMessageType() == 0) {
        auto peerMessage = std::static_pointer_cast<P2PMessage>(message);
        peerMessage->SetDropped(peerMessage);
    } else if (message->GetMessageType() == 1 || message->GetMessageType() == 2) {
        _SetState(CONNECTION_FAILED);
    }
}

void TCPConection::OnSocketClose()
{
    _SetState(CONNECTION_DISCONNECTED);
    LOG4CXX_TRACE(_logger, "OnSocketClose");
}

// Both are needed: the socket may have closed before the state follows.
bool TCPConection::IsConnected()
{
    TSMutex::ScopedLock variables(_variableMutex);
    return _state == CONNECTION_AUTHENTICATED && _SocketConnected();
}

// More than a query: a handshake that has taken too long, or has lost its socket, is turned to
// failed here. Only the state changes; the socket is left as it is and no observer is told.
bool TCPConection::IsConnecting()
{
    TSMutex::ScopedLock variables(_variableMutex);
    if (_state < PHYSICAL_CONNECTION_CONNECTING || _state > 7)
        return false;
    // With a timeout of 30 s, a connection last used at 100 s fails at the first call after 130 s.
    // The socket is not looked at while connecting, when it may not exist yet. _IsSocketConnected
    // takes _variableMutex a second time, so the mutex has to allow that.
    if (_lastUsed.load() + TTimings::get(TTimings::P2PHandshakeTimeout) < apr_time_now() ||
        (_state != PHYSICAL_CONNECTION_CONNECTING && !_IsSocketConnected())) {
        LOG4CXX_DEBUG(_logger,
                      "Connection timed out " << (_authenticatedPeerId ? _authenticatedPeerId->ToString() : ""));
        _state = CONNECTION_FAILED;
        return false;
    }
    return true;
}

// For an incoming connection this turns true with the peer's welcome, before the id is proved.
bool TCPConection::IsValid()
{
    TSMutex::ScopedLock lock(_mutex);
    return !_peerId.IsUnknownId();
}

bool TCPConection::IsIncoming()
{
    return _incoming;
}

P2PPeerId TCPConection::GetPeerId()
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerId;
}

int64_t TCPConection::GetLastUsed()
{
    return _lastUsed.load();
}

// Takes the waiting tasks away first, so that no queued handshake step is left to run on the
// dropped connection. False when there was no socket to destroy. Callers hold _mutex, apart from
// the destructor, which has the object to itself.
bool TCPConection::_Drop()
{
    _threadPool->RemoveTasks(this);
    P2PLog(_logger, 1, "Attempting to drop connection to %s", _peerId.ToString().c_str());
    _SetState(CONNECTION_DISCONNECTED);
    std::shared_ptr<TCPSocket> socket = _GetSocket();
    return socket ? socket->DestroySocket() : false;
}

// True also when there is nothing to drop.
bool TCPConection::DropConnection()
{
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_TRACE(_logger, "DropConnection, past mutex");
    if (!_IsSocketConnected())
        return true;
    return _Drop();
}

// True when the connection is closed or was dropped here, false while it is to stay. The
// keep-alive flag spares only an open connection: one whose socket has closed is reported expired
// regardless.
bool TCPConection::DropIfExpired(int64_t threshold)
{
    if (IsConnecting()) {
        LOG4CXX_TRACE(_logger, "DropIfExpired called on connection in connecting state " << _GetState());
        return false;
    }
    if (GetLastUsed() >= threshold)
        return false;
    if (!_IsSocketConnected())
        return true;
    TSMutex::ScopedLock lock(_mutex);
    {
        TSMutex::ScopedLock variables(_variableMutex);
        if (_keepAlive)
            return false;
    }
    // Looks again because the connection may have been used while this thread waited for _mutex.
    // With a threshold of 1000 and a last use at 900, a send at 1005 during the wait keeps it.
    // SendMessage needs the same mutex, so none can start between this look and the drop.
    return GetLastUsed() < threshold ? _Drop() : false;
}

// Sets the flag that DropIfExpired looks at; nothing is sent to the peer, and DropConnection
// ignores it.
void TCPConection::KeepAlive(bool keepAlive)
{
    TSMutex::ScopedLock variables(_variableMutex);
    LOG4CXX_TRACE(_logger, "KeepAlive, past mutex");
    _keepAlive = keepAlive;
}

// Held weakly: once its owner is gone, OnSocketSendFailed goes back to its own handling.
void TCPConection::SetSendFailureCallback(const std::weak_ptr<NetworkConnectionSendFailureInterface>& callback)
{
    TSMutex::ScopedLock variables(_variableMutex);
    _sendFailureCallback = callback;
}

std::string TCPConection::ToString()
{
    return "Connected to " + GetPeerId().ToString();
}

// Stored atomically, so callers need neither mutex. The one value serves both the idle expiry and
// the handshake's timeout.
void TCPConection::_Touch()
{
    _lastUsed.store(apr_time_now());
}

void TCPConection::_SetState(int state)
{
    TSMutex::ScopedLock variables(_variableMutex);
    _state = state;
}

int TCPConection::_GetState()
{
    TSMutex::ScopedLock variables(_variableMutex);
    return _state;
}

bool TCPConection::_IsSocketConnected()
{
    TSMutex::ScopedLock variables(_variableMutex);
    return _SocketConnected();
}

// The caller must hold _variableMutex; _IsSocketConnected is the form that takes it.
bool TCPConection::_SocketConnected()
{
    return _socket && _socket->IsConnected();
}

// Returns a shared pointer of the caller's own, so the socket outlives its use even if _socket is
// replaced meanwhile. Null until an outgoing connection has made its first socket.
std::shared_ptr<TCPSocket> TCPConection::_GetSocket()
{
    TSMutex::ScopedLock variables(_variableMutex);
    return _socket;
}
