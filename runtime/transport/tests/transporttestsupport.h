#pragma once
// Helpers of the transport tests: a listener that keeps what it gets, a
// thread that runs a receiver's loop, raw loopback clients and curl.
#include "command/tcommandmsgbase.h"
#include "command/tresponse.h"
#include "command/ttransportrx.h"
#include "tcurlrun.h"
#include "twaituntil.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class KeepingListener : public TTransportRx::Listener
{
public:
    KeepingListener() : Listener("Zorbel.Test.Keeping") {}
    bool accept(TCommandMsgBase&) override { return true; }
    void onMessage(TCommandMsgBase& message) override;

    std::size_t count();
    std::vector<std::string> texts();
    std::vector<int> statuses();
    std::vector<std::string> rawTexts();

private:
    std::mutex _mutex;
    std::vector<std::string> _texts;
    std::vector<int> _statuses;
    std::vector<std::string> _raw;
};

// Calls receive again and again on a thread of its own until destroyed.
class ReceiveLoop
{
public:
    explicit ReceiveLoop(TTransportRx& receiver);
    ~ReceiveLoop();

private:
    TTransportRx& _receiver;
    std::atomic<bool> _running{true};
    std::thread _thread;
};

// Connects to 127.0.0.1:port, writes the bytes (in pieces when given) and
// reads until the server closes.
std::string rawExchange(uint16_t port, const std::string& bytes);

// A connection kept open by the test.
class RawClient
{
public:
    explicit RawClient(uint16_t port);
    ~RawClient();
    bool write(const std::string& bytes);
    // The client's own port, 0 when not connected.
    uint16_t localPort() const;
    // Reads until the peer closes or the limit passes.
    std::string readAll(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Reads one HTTP answer, as far as its Content-Length says, without
    // waiting for the peer's close.
    std::string readAnswer(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Whether a read has met the end of the stream (or a reset).
    bool ended() const { return _ended; }
    // Ends the sending side, waits (bounded) for the peer to close, closes:
    // the connection stays this process's while the receiver looks at it.
    void finish();
    void close();

private:
    // Appends one receive within the time left; false at the end or the limit.
    bool receiveSome(std::string& text, std::chrono::steady_clock::time_point end);

    int _fd = -1;
    bool _ended = false;
};

class TOtherUser;

// Children of the other user that connect to the port again and again, each
// reading what comes back until the server closes, until the test stops
// them or each has made its most connections.
class OtherUsersFlood
{
public:
    OtherUsersFlood(const TOtherUser& user, uint16_t serverPort, int children, int mostEach);
    // Stops the children; the connections they made in all.
    uint64_t stop();
    ~OtherUsersFlood();
    OtherUsersFlood(const OtherUsersFlood&) = delete;
    OtherUsersFlood& operator=(const OtherUsersFlood&) = delete;

private:
    int _stop[2] = {-1, -1};
    int _made[2] = {-1, -1};
    std::vector<pid_t> _children;
};

std::string makeFolder();
void removeTree(const std::string& folder);
void writeText(const std::string& path, const std::string& text);
