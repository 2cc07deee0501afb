/*
 * Supplies the fixture, the recording observer and the raw socket pair that the socket tests are
 * built on. SetUp makes the pool and pollset, wrap or listen puts a TCPSocket on them with a
 * recorder attached, and the callbacks then append lines of text to that recorder. A mutex guards
 * the recorder's lists, because callbacks and the test's own queries can come from different
 * threads.
 */
#include "tcpsockettestsupport.h"

#include "core/p2pabstractchararray.h"

void SocketRecorder::OnSocketGotNewConnection(std::shared_ptr<TCPSocket> socket)
{
    // The socket and its event go in under one lock, so a test that counts "accepted" also finds
    // the socket. The event is pushed directly because add would take the same mutex again.
    std::lock_guard<std::mutex> guard(_mutex);
    _accepted.push_back(socket);
    _events.push_back("accepted");
}

void SocketRecorder::OnSocketMessageReceived(std::shared_ptr<P2PGenericMessage> message)
{
    // Frames that carry a peer message's XML are expected to arrive as this type too.
    EXPECT_EQ(message->GetMessageType(), 3);
    add("received " + text(*message));
}

void SocketRecorder::OnSocketSendFailed(std::shared_ptr<P2PGenericMessage> message)
{
    add("failed " + text(*message));
}

void SocketRecorder::OnSocketMessageSent(std::shared_ptr<P2PGenericMessage> message)
{
    add("sent " + text(*message));
}

void SocketRecorder::OnSocketClose()
{
    add("close");
}

void SocketRecorder::add(const std::string& event)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _events.push_back(event);
}

std::vector<std::string> SocketRecorder::events()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _events;
}

int SocketRecorder::count(const std::string& prefix)
{
    int found = 0;
    // Works on the copy that events returns, so the lock is not held while comparing. A prefix
    // such as "sent" matches whatever text follows it.
    for (const std::string& event : events())
        found += event.compare(0, prefix.size(), prefix) == 0;
    return found;
}

std::shared_ptr<TCPSocket> SocketRecorder::lastAccepted()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _accepted.empty() ? nullptr : _accepted.back();
}

std::string SocketRecorder::text(const P2PGenericMessage& message)
{
    std::shared_ptr<P2PAbstractCharArray> bytes = message.Serialise();
    // The length is passed along, so a NUL inside a frame does not cut the text short.
    return std::string(bytes->GetData(), bytes->GetLength());
}

std::shared_ptr<P2PGenericMessage> rawMessage(const std::string& text)
{
    return std::make_shared<P2PRawDataMessage>(text.data(), text.size());
}

RawPair::RawPair(int sendBuffer, int receiveBuffer)
{
    apr_sockaddr_t* address = nullptr;
    auto listenerPool = std::make_shared<MemoryPool>();
    apr_socket_t* listener = nullptr;
    EXPECT_EQ(apr_sockaddr_info_get(&address, "127.0.0.1", APR_INET, 0, 0, listenerPool->get()), APR_SUCCESS);
    EXPECT_EQ(apr_socket_create(&listener, APR_INET, SOCK_STREAM, APR_PROTO_TCP, listenerPool->get()), APR_SUCCESS);
    // Set before the listen, so that the accepted socket takes the size over from the listener. A
    // size of 0 or less leaves the system's default, here and for the send buffer.
    if (receiveBuffer > 0)
        apr_socket_opt_set(listener, APR_SO_RCVBUF, receiveBuffer);
    EXPECT_EQ(apr_socket_bind(listener, address), APR_SUCCESS);
    EXPECT_EQ(apr_socket_listen(listener, 1), APR_SUCCESS);
    apr_sockaddr_t* bound = nullptr;
    apr_socket_addr_get(&bound, APR_LOCAL, listener);
    apr_sockaddr_t* target = nullptr;
    EXPECT_EQ(apr_sockaddr_info_get(&target, "127.0.0.1", APR_INET, bound->port, 0, clientPool->get()), APR_SUCCESS);
    EXPECT_EQ(apr_socket_create(&client, APR_INET, SOCK_STREAM, APR_PROTO_TCP, clientPool->get()), APR_SUCCESS);
    if (sendBuffer > 0)
        apr_socket_opt_set(client, APR_SO_SNDBUF, sendBuffer);
    // One thread can connect and then accept, because the kernel completes the connect in the
    // listener's queue of one.
    EXPECT_EQ(apr_socket_connect(client, target), APR_SUCCESS);
    EXPECT_EQ(apr_socket_accept(&server, listener, serverPool->get()), APR_SUCCESS);
    apr_socket_close(listener);
}

void writeRaw(apr_socket_t* socket, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        // The call takes the bytes wanted and puts back the bytes sent, which may be fewer, so the
        // loop goes on from there. A failed assertion ends this helper but not the test that
        // called it.
        apr_size_t length = text.size() - done;
        ASSERT_EQ(apr_socket_send(socket, text.data() + done, &length), APR_SUCCESS);
        done += length;
    }
}

void TCPSocketTest::SetUp()
{
    // The scale is shared beyond this fixture, so the earlier value is kept for TearDown.
    _oldScale = TTimings::scale();
    TTimings::setScale(0.01);
    pool = std::make_shared<ThreadPool>(0, 4);
    pollset = SocketPollset::Create(pool);
}

void TCPSocketTest::TearDown()
{
    // The pool stops before the scale goes back, so that work still running does not see the
    // timings change.
    pool->Stop();
    TTimings::setScale(_oldScale);
}

std::shared_ptr<TCPSocket> TCPSocketTest::wrap(apr_socket_t* handle, const std::shared_ptr<MemoryPool>& memoryPool,
                                               std::shared_ptr<SocketRecorder>& recorder, bool receive)
{
    // Replaces whatever the caller's pointer held. The recorder is attached before receiving
    // starts, or the first frames could go unrecorded.
    recorder = std::make_shared<SocketRecorder>();
    std::shared_ptr<TCPSocket> socket = TCPSocket::Create(pool, pollset, handle, memoryPool);
    socket->Add(recorder);
    if (receive) {
        EXPECT_TRUE(socket->StartReceiving());
    }
    return socket;
}

std::shared_ptr<TCPSocket> TCPSocketTest::listen(const std::shared_ptr<SocketRecorder>& recorder)
{
    // Port 0 lets the system choose, and tests ask GetLocalPort for the result. The pointer
    // returned is empty when the listen fails.
    auto listener = TCPSocket::Create(pool, pollset, 0, "127.0.0.1");
    listener->Add(recorder);
    return listener->BindAndListen(50) ? listener : nullptr;
}
