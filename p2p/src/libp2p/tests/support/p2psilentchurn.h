#pragma once
#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

// A stranger on a peer port: connections that never say a word, each from
// a loopback address of a list (127.0.0.2, ...), as many open from each
// address as asked, and each re-opened as soon as the port closed it (its
// welcome is read and let go). All on one thread of its own, until it goes
// or the shared count of closes by the port reaches the goal.
class P2PSilentChurn
{
public:
    P2PSilentChurn(const std::vector<std::string>& addresses, int port, size_t each, std::atomic<long>& closed,
                   long goal = LONG_MAX);
    ~P2PSilentChurn();
    P2PSilentChurn(const P2PSilentChurn&) = delete;
    P2PSilentChurn& operator=(const P2PSilentChurn&) = delete;

    // "127.0.0.<first>" and the count - 1 addresses after it.
    static std::vector<std::string> addresses(int first, int count);

private:
    int _Connect(const sockaddr_in& from);
    void _Run();

    std::atomic<long>& _closed;
    const long _goal;
    sockaddr_in _to{};
    std::vector<sockaddr_in> _from;  // one per entry of _open
    std::vector<pollfd> _open;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};
