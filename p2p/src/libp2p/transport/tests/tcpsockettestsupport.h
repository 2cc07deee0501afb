#pragma once
#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/socketcallbackinterface.h"
#include "transport/p2prawdatamessage.h"
#include "transport/socketpollset.h"
#include "transport/tcpsocket.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What a socket told its observer, in order: "received <text>", "sent <text>",
// "failed <text>", "close", "accepted".
struct SocketRecorder : SocketCallbackInterface
{
    void OnSocketGotNewConnection(std::shared_ptr<TCPSocket> socket) override;
    void OnSocketMessageReceived(std::shared_ptr<P2PGenericMessage> message) override;
    void OnSocketSendFailed(std::shared_ptr<P2PGenericMessage> message) override;
    void OnSocketMessageSent(std::shared_ptr<P2PGenericMessage> message) override;
    void OnSocketClose() override;

    std::vector<std::string> events();
    int count(const std::string& prefix);
    std::shared_ptr<TCPSocket> lastAccepted();

    static std::string text(const P2PGenericMessage& message);

private:
    void add(const std::string& event);
    std::mutex _mutex;
    std::vector<std::string> _events;
    std::vector<std::shared_ptr<TCPSocket>> _accepted;
};

std::shared_ptr<P2PGenericMessage> rawMessage(const std::string& text);

// A connected loopback pair of APR handles, each in a pool of its own,
// with buffer sizes set before either side is wrapped (0 leaves the default).
struct RawPair
{
    explicit RawPair(int sendBuffer = 0, int receiveBuffer = 0);
    std::shared_ptr<MemoryPool> clientPool = std::make_shared<MemoryPool>();
    std::shared_ptr<MemoryPool> serverPool = std::make_shared<MemoryPool>();
    apr_socket_t* client = nullptr;
    apr_socket_t* server = nullptr;
};

// Writes all of text on a raw handle.
void writeRaw(apr_socket_t* socket, const std::string& text);

// A pool and pollset at a hundredth of the time scale, stopped at the end.
class TCPSocketTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A socket over the handle, observed by a new recorder, receiving when asked.
    std::shared_ptr<TCPSocket> wrap(apr_socket_t* handle, const std::shared_ptr<MemoryPool>& memoryPool,
                                    std::shared_ptr<SocketRecorder>& recorder, bool receive = true);
    // A socket listening on a free loopback port, observed by the recorder
    // (null when it could not listen).
    std::shared_ptr<TCPSocket> listen(const std::shared_ptr<SocketRecorder>& recorder);

    double _oldScale = 1;
    std::shared_ptr<ThreadPool> pool;
    std::shared_ptr<SocketPollset> pollset;
};
