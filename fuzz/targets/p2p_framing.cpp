// The peer socket's framing: bytes arriving over a connection in pieces are
// cut at every 0x05, the scan resumed where the previous read stopped, and
// a frame longer than the limit closes the socket. Input: a byte choosing
// the limit (even: before the welcome handshake, odd: after), then the
// stream, written in pieces of the lengths its 0xFF bytes mark off (they
// stay part of the stream). Each frame delivered must be the stream's next
// frame, in order, none lost or changed.
#include "fuzzsupport.h"

#include "base/memorypool.h"
#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2pabstractchararray.h"
#include "core/p2pgenericmessage.h"
#include "core/socketcallbackinterface.h"
#include "transport/socketpollset.h"
#include "transport/tcpsocket.h"

#include <apr_portable.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {
struct Recorder : SocketCallbackInterface
{
    void OnSocketMessageReceived(std::shared_ptr<P2PGenericMessage> message) override
    {
        std::shared_ptr<P2PAbstractCharArray> bytes = message->Serialise();
        std::lock_guard<std::mutex> guard(mutex);
        frames.emplace_back(bytes->GetData(), bytes->GetLength());
    }
    void OnSocketSendFailed(std::shared_ptr<P2PGenericMessage>) override {}
    void OnSocketMessageSent(std::shared_ptr<P2PGenericMessage>) override {}
    void OnSocketClose() override
    {
        std::lock_guard<std::mutex> guard(mutex);
        closed = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> frames;
    bool closed = false;
};

// The pool and pollset at a hundredth of their periods, as the socket tests
// run them, so that a new socket is polled at once.
bool scaleTimings()
{
    TTimings::setScale(0.01);
    return true;
}

// One per input, stopped at its end as the socket tests stop theirs: a pool
// left running would still work in the process's exit while the objects its
// tasks use are destroyed.
struct Machinery
{
    std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(0, 2);
    std::shared_ptr<SocketPollset> pollset = SocketPollset::Create(pool);

    ~Machinery() { pool->Stop(); }
};

// A write blocked on a full socket buffer is cut short by libFuzzer's
// timer signal; given up there, a piece of the stream would be missing.
bool writeAll(int descriptor, const char* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    static const bool scaled = scaleTimings();
    (void)scaled;
    Machinery machinery;
    FuzzInput input(data, size);
    const size_t limit = (input.byte() & 1) ? TCPSocket::kMessageFrameLimit : TCPSocket::kHandshakeFrameLimit;
    const std::string stream = input.rest();

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    auto memoryPool = std::make_shared<MemoryPool>();
    apr_socket_t* handle = nullptr;
    apr_os_sock_t descriptor = pair[0];
    if (apr_os_sock_put(&handle, &descriptor, memoryPool->get()) != APR_SUCCESS) {
        ::close(pair[0]);
        ::close(pair[1]);
        return 0;
    }
    auto recorder = std::make_shared<Recorder>();
    std::shared_ptr<TCPSocket> socket = TCPSocket::Create(machinery.pool, machinery.pollset, handle, memoryPool);
    socket->Add(recorder);
    socket->SetFrameLimit(limit);
    socket->StartReceiving();

    // Nothing after a failed write: the socket has closed, and a later piece
    // would join bytes that never were neighbours.
    size_t from = 0;
    bool writing = true;
    for (size_t i = 0; writing && i < stream.size(); ++i) {
        if (static_cast<uint8_t>(stream[i]) != 0xFF)
            continue;
        writing = writeAll(pair[1], stream.data() + from, i + 1 - from);
        from = i + 1;
        std::this_thread::yield();
    }
    if (writing)
        writeAll(pair[1], stream.data() + from, stream.size() - from);
    ::close(pair[1]);
    {
        std::unique_lock<std::mutex> lock(recorder->mutex);
        recorder->changed.wait_for(lock, std::chrono::seconds(10), [&] { return recorder->closed; });
    }
    socket->DestroySocket();

    std::vector<std::string> expected;
    size_t start = 0;
    for (size_t end = stream.find('\x05'); end != std::string::npos; end = stream.find('\x05', start)) {
        if (end - start > limit)
            break;
        expected.push_back(stream.substr(start, end - start));
        start = end + 1;
    }
    std::lock_guard<std::mutex> guard(recorder->mutex);
    if (!recorder->closed)
        __builtin_trap();
    if (recorder->frames.size() > expected.size())
        __builtin_trap();
    for (size_t i = 0; i < recorder->frames.size(); ++i)
        if (recorder->frames[i] != expected[i])
            __builtin_trap();
    // Every frame before the end of the stream arrives.
    if (recorder->frames.size() != expected.size())
        __builtin_trap();
    return 0;
}
