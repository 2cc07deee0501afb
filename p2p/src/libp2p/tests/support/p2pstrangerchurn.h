#pragma once
#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

// A stranger on a peer port: connections from loopback addresses of a list
// (127.0.0.2, ...), as many open from each address as asked, each re-opened
// as soon as it ends. Each does one thing once connected:
// - Silent: says nothing; ends when the port closes it;
// - Welcome: sends a well-formed welcome "WM" (version "1.0", a random
//   peer id, a number, no extra fields) and then nothing; ends as Silent;
// - Trickle: sends a welcome's bytes one at a time, a period apart, never
//   its end; ends as Silent;
// - CloseAtOnce: closes it itself the moment it is connected.
// What the port writes is read and let go. An ended connection is opened
// again at once, or, given an interval, one at most each interval: as fast
// as a stranger's script goes. All on one thread of its own, until it goes
// or the shared count of ends reaches the goal.
class P2PStrangerChurn
{
public:
    enum class Kind { Silent, Welcome, Trickle, CloseAtOnce };
    using Clock = std::chrono::steady_clock;

    P2PStrangerChurn(Kind kind, const std::vector<std::string>& addresses, int port, size_t each,
                     std::atomic<long>& ended, long goal = LONG_MAX,
                     std::chrono::microseconds interval = std::chrono::microseconds(0));
    ~P2PStrangerChurn();
    P2PStrangerChurn(const P2PStrangerChurn&) = delete;
    P2PStrangerChurn& operator=(const P2PStrangerChurn&) = delete;

    // "127.0.0.<first>" and the count - 1 addresses after it.
    static std::vector<std::string> addresses(int first, int count);
    // A trickling connection's period between two bytes.
    static constexpr std::chrono::milliseconds kTricklePeriod{200};

private:
    struct Connection
    {
        bool connected = false;
        size_t sent = 0;  // bytes of the welcome
    };

    int _Connect(const sockaddr_in& from);
    void _Open(size_t at);
    // Whether the connection goes on after what poll told of it.
    bool _Serve(size_t at);
    void _Trickle();
    void _Run();

    const Kind _kind;
    std::atomic<long>& _ended;
    const long _goal;
    const std::chrono::microseconds _interval;
    Clock::time_point _nextOpen;
    sockaddr_in _to{};
    std::vector<sockaddr_in> _from;  // one per entry of _open
    std::vector<pollfd> _open;
    std::vector<Connection> _connections;  // one per entry of _open
    Clock::time_point _nextTrickle;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};
