#pragma once
#include "base/tmemorycounter.h"
#include "core/tsqueue.h"
#include "log/tsmutex.h"
#include "transport/aprsocket.h"
#include "transport/socket.h"

#include <apr_network_io.h>
#include <apr_time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class P2PGenericMessage;
class SocketPollset;

// The peer library's socket: outgoing, listening or accepted. Once connected
// or listening it reads and writes in one task at a time on its pool, never
// blocking: readiness comes from the pollset, messages to send from
// SendMessage, which writes at once itself when no task is in the socket.
// Messages travel as their text followed by the byte 0x05. Its
// observers hear of new connections, received, sent and failed messages, and
// of the close, which happens once. Each factory throws
// UnableToCreateSocketException.
//
// Locks: _mutex serialises the operations (recursive; observers are called
// with it held and may call back); _variableMutex guards the flags' changes
// that go with others (closing and the queue, the task and its flags) and
// is never held while taking _mutex; the flags are read without it.
class TCPSocket : public Socket
{
public:
    class PartialDataStream;

    // The longest frame taken before the welcome handshake is done, and after.
    static const size_t kHandshakeFrameLimit = 64 * 1024;
    static const size_t kMessageFrameLimit = 32 * 1024 * 1024;
    // Reads one readiness report may take on the poll's worker.
    static const size_t kPollReads = 16;
    // A listening socket empties its queue in turns of at most this many
    // accepts: the first on the bucket's thread at a report, and when that
    // leaves more waiting, this many turns side by side on the pool.
    static const size_t kAcceptsPerTurn = 64;
    static const size_t kAcceptTurns = 3;
    // The queue of connections waiting for their accept: room for a burst
    // of peers (the system's own cap, net.core.somaxconn, applies).
    static const int kListenBacklog = 4096;
    // The room for the text being sent that stays once it went.
    static const size_t kKeptTextBytes = 64 * 1024;

    static std::shared_ptr<TCPSocket> Create(const std::shared_ptr<ThreadPool>& threadPool,
                                             const std::shared_ptr<SocketPollset>& pollset, const std::string& host,
                                             uint16_t port);
    // Listens on every local address, or only on bindHost when one is given;
    // port 0 takes a free port (see GetLocalPort once listening).
    static std::shared_ptr<TCPSocket> Create(const std::shared_ptr<ThreadPool>& threadPool,
                                             const std::shared_ptr<SocketPollset>& pollset, uint16_t port,
                                             const std::string& bindHost = std::string());
    // An accepted connection whose handle lives in memoryPool.
    static std::shared_ptr<TCPSocket> Create(const std::shared_ptr<ThreadPool>& threadPool,
                                             const std::shared_ptr<SocketPollset>& pollset, apr_socket_t* accepted,
                                             const std::shared_ptr<MemoryPool>& memoryPool);
    ~TCPSocket() override;
    TCPSocket(const TCPSocket&) = delete;
    TCPSocket& operator=(const TCPSocket&) = delete;

    // Waits at most the connect time-out; a failure closes the socket.
    bool Connect();
    bool BindAndListen(int backlog);
    // For an owner no other thread can close it under; on a closed socket it
    // says the owner used it after the close, which is a bug.
    bool StartReceiving();
    // The same in one step with the look at whether it is still open, for an
    // owner whose socket another thread may close meanwhile (its far end
    // read or written there, another owner's drop): false, and nothing
    // watched, when the close came first.
    bool StartReceivingIfOpen();
    // Any thread. On a closed socket the message is reported failed at once.
    void SendMessage(const std::shared_ptr<P2PGenericMessage>& message);
    bool DestroySocket();
    bool IsActive();
    bool IsConnected();
    // The local port; 0 once closed.
    uint16_t GetLocalPort();
    // The remote address as text; empty once closed or for a listening socket.
    std::string GetRemoteHost();
    // A longer frame closes the socket; kHandshakeFrameLimit until raised.
    void SetFrameLimit(size_t limit);
    // What the far end left unread, looked at without reading it: for
    // choosing among the connections still in their handshake.
    enum class Unread { Nothing, Bytes, End };
    Unread PeekUnread();
    // Whether anything the far end sent has been read here: read bytes wait
    // for the connection's handshake, which PeekUnread no longer sees.
    bool Heard() const { return _heard; }

    void SetBlocking(bool blocking, int64_t timeout, bool forConnect);
    void SetKeepAlive(bool on);

    // Blocking operations, for the proxy tunnel before receiving starts.
    bool BlockingWrite(const char* bytes, unsigned length);
    // The number of bytes read up to and including the first match, or 0.
    int ReadUntilSubstring(std::vector<char>& out, size_t initialSize, size_t maximum, const char* substring1,
                           size_t length1, const char* substring2, size_t length2);
    // As above with one byte, which is replaced by a zero byte and not counted.
    int ReadUntilTerminator(std::vector<char>& out, size_t initialSize, size_t maximum, char terminator);
    bool BlockUntilCanRead(int64_t timeout);

    void OnCanRead() override;
    void OnCanWrite() override;
    void ThreadPoolCallback() override;

private:
    TCPSocket(const std::shared_ptr<ThreadPool>& threadPool, const std::shared_ptr<SocketPollset>& pollset,
              const std::shared_ptr<MemoryPool>& memoryPool, bool listening, bool accepted);
    static std::shared_ptr<TCPSocket> _Finish(TCPSocket* made, const std::shared_ptr<APRSocket>& aprSocket);

    void _ScheduleTask(apr_time_t dueTime, int priority);
    // One connection accepted and told; false when none was. Sets
    // _shortOfFiles when the process had no file to spare for it.
    bool _Accept(const std::shared_ptr<APRSocket>& listener);
    // A listening socket's turn of accepts; the last one of those side by
    // side has the pollset watch it again, or after the back-off.
    void _AcceptTurn(bool onBucket);
    bool _CloseSocket();
    // closedIsABug: a closed socket is the caller's fault, not a close that
    // crossed the call.
    bool _StartReceiving(bool closedIsABug);
    // Reports the message being written, then every queued one, as failed.
    void _FailUnsent();
    std::shared_ptr<APRSocket> _GetAprSocket();
    static std::string _ErrorText(apr_status_t status);
    static Unread _PeekUnread(apr_socket_t* socket);
    bool _IsActive();

    // Stream steps, with _mutex held.
    int _SendDataNonBlocking();
    // Marks the socket as written and writes what is queued, with _mutex held.
    void _WriteQueuedHere();
    // Reads until the socket has nothing more for now, at most maxReads times.
    int _ReceiveAvailable(size_t maxReads = SIZE_MAX);
    int _Read(char* buffer, size_t& length);
    bool _ExtractMessages(PartialDataStream& stream);
    bool _WriteBlocking(const char* bytes, size_t length);
    int _ReadUntil(std::vector<char>& out, size_t initialSize, size_t maximum, const char* substring1,
                   size_t length1, const char* substring2, size_t length2);
    apr_status_t _Send(const std::shared_ptr<APRSocket>& socket, const char* bytes, size_t& length);
    // Writes what is left of the current frame once; length: how much went.
    apr_status_t _SendFrameRest(const std::shared_ptr<APRSocket>& socket, size_t& length);
    // Empties the text of the message sent, keeping a short one's room.
    void _ReleaseText();
    void _NotifySent(const std::shared_ptr<P2PGenericMessage>& message);
    void _NotifyReceived(const char* bytes, size_t length);

    TMemoryCounter _counter;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TSMutex> _variableMutex;
    // Replaced under both mutexes; read under either.
    std::shared_ptr<APRSocket> _aprSocket;
    const bool _listening;
    std::weak_ptr<TCPSocket> _self;
    // Written under _variableMutex but for _readPending; read without it:
    std::atomic<bool> _active{false};
    std::atomic<bool> _connected{false};
    std::atomic<bool> _heard{false};  // set by the first read that got bytes
    bool _taskScheduled = false;  // guarded by _variableMutex
    // Set by every readiness report, cleared by the read that follows.
    std::atomic<bool> _readPending{false};
    // Guarded by _mutex:
    std::shared_ptr<PartialDataStream> _partialDataStream;
    TSQueue<P2PGenericMessage> _sendQueue;  // its own lock
    std::shared_ptr<P2PGenericMessage> _currentMessage;
    // Its text, the frame adding the terminator; the room stays for the next
    // message up to kKeptTextBytes.
    std::string _currentText;
    bool _writing = false;  // a write on the sender's thread is under way
    // The poll's worker reads, _mutex held; it writes what is queued after.
    std::atomic<bool> _pollReading{false};
    size_t _bytesSent = 0;
    size_t _frameLimit = kHandshakeFrameLimit;
    // A listening socket's: short of files in this round of turns, the
    // turns at work, and whether the next is the one after the back-off.
    std::atomic<bool> _shortOfFiles{false};
    std::atomic<int> _acceptTurns{0};
    std::atomic<bool> _afterBackOff{false};
    std::shared_ptr<SocketPollset> _pollset;
};
