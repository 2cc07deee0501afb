#pragma once
#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

// The benchmark's yardstick: the same "MSG" texts, ended by the byte 0x05,
// over one plain TCP socket (TCP_NODELAY), with nothing of the peer library
// between. It waits for the next text in a blocking read, or, spinning,
// first looks again without sleeping for as long after a text as the peer
// library's pollset does. Commands of "p2ppeerhost --raw":
//   listen 0 -> listening <port> (takes one connection)
//   acceptclose -> acceptclosing <port> (accepts every connection and closes it at once)
//   connect <port> -> connected
//   spin -> spinning
//   count <n> -> counted <n> after every n texts
//   echo (answers each text with itself)
//   flood <n> <bytes> -> flooded <n>
//   pingpong <n> <bytes> -> pingponged <n>
class P2PRawHost
{
public:
    P2PRawHost() = default;
    ~P2PRawHost();
    P2PRawHost(const P2PRawHost&) = delete;
    P2PRawHost& operator=(const P2PRawHost&) = delete;

    // False for an unknown command or a failed one.
    bool Run(const std::string& command, std::istringstream& words);

private:
    enum Mode { Ignore, Count, Echo, PingPong };

    void _Read();
    void _OnFrame(const std::string& frame);
    bool _Write(const std::string& frame);
    static std::string _Frame(int bytes);

    void _AcceptAndClose();

    int _listener = -1;
    int _acceptListener = -1;
    std::thread _acceptor;
    std::atomic<int> _socket{-1};
    std::thread _reader;
    std::mutex _writeMutex;
    std::atomic<int> _mode{Ignore};
    std::atomic<int> _target{0};
    std::atomic<int> _seen{0};
    std::atomic<bool> _spin{false};
};
