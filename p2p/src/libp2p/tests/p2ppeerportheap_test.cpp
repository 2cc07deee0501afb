// What a stranger's connections cost the heap of the library that takes
// them: a library instance in this process, its places for connections in
// their handshake full, and silent connections from several loopback
// addresses, re-opened as the port closes them, 100,000 times over.
#include "base/ttimings.h"
#include "p2plibraryhost.h"
#include "transport/p2phalfopenlimits.h"
#include "transport/tcptransport.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {
const std::string kB(32, 'b');

// Bytes the heap holds in use, mapped blocks included.
long heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

// Silent connections from one loopback address: at most window open at a
// time, each closed here once the port closed it and another opened, until
// the shared count of closes reaches the goal.
class Churn
{
public:
    Churn(const std::string& from, int port, size_t window, std::atomic<long>& closed, long goal)
        : _closed(closed), _goal(goal)
    {
        _from.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &_from.sin_addr);
        _to.sin_family = AF_INET;
        _to.sin_port = htons(static_cast<uint16_t>(port));
        _to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _open.resize(window);
        _thread = std::thread([this] { _Run(); });
    }
    ~Churn()
    {
        _stop = true;
        _thread.join();
        for (const pollfd& each : _open)
            if (each.fd >= 0)
                ::close(each.fd);
    }
    Churn(const Churn&) = delete;
    Churn& operator=(const Churn&) = delete;

    // Connections that never got through.
    long failures() const { return _failures; }

private:
    int _Connect()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&_from), sizeof _from) != 0 ||
            (::connect(fd, reinterpret_cast<const sockaddr*>(&_to), sizeof _to) != 0 && errno != EINPROGRESS)) {
            ::close(fd);
            ++_failures;
            return -1;
        }
        return fd;
    }
    void _Run()
    {
        for (pollfd& each : _open)
            each = pollfd{_Connect(), POLLIN, 0};
        char buffer[4096];
        while (!_stop && _closed < _goal) {
            if (::poll(_open.data(), _open.size(), 100) < 0)
                break;
            for (pollfd& each : _open) {
                if (each.fd >= 0 && !(each.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                if (each.fd >= 0) {
                    // The port's welcome is read and let go; its close ends the connection.
                    const ssize_t got = ::recv(each.fd, buffer, sizeof buffer, 0);
                    if (got > 0 || (got < 0 && errno == EAGAIN))
                        continue;
                    ::close(each.fd);
                    ++_closed;
                }
                each = pollfd{_Connect(), POLLIN, 0};
            }
        }
    }

    std::atomic<long>& _closed;
    const long _goal;
    sockaddr_in _from{};
    sockaddr_in _to{};
    std::vector<pollfd> _open;
    std::atomic<bool> _stop{false};
    std::atomic<long> _failures{0};
    std::thread _thread;
};

class PeerPortHeapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        // The connections monitor lets go of its entries of those gone at
        // each sweep: a few seconds apart.
        TTimings::setScale(0.1);
        P2PHalfOpenLimits::Set({8, 4});
    }
    void TearDown() override
    {
        P2PHalfOpenLimits::Set(P2PHalfOpenLimits());
        TTimings::setScale(_oldScale);
    }
    // Closes by the port until goal, from each of addresses addresses.
    static void churn(int port, int addresses, long goal)
    {
        std::atomic<long> closed{0};
        std::vector<std::unique_ptr<Churn>> strangers;
        for (int n = 0; n < addresses; ++n)
            strangers.push_back(
                std::make_unique<Churn>("127.0.0." + std::to_string(2 + n), port, 16, closed, goal));
        EXPECT_TRUE(waitUntil([&] { return closed >= goal; }, std::chrono::seconds(240)))
            << closed << " of " << goal << " closed by the port";
    }
    double _oldScale = 1;
};
}

TEST_F(PeerPortHeapTest, ConnectionsClosedBeforeTheirHandshakeGiveBackWhatTheyTook)
{
    P2PLibraryHost b(P2PPeerId(kB), P2PUserId("ub"));
    const int port = b.Listen(0);
    ASSERT_NE(port, 0);
    // Whatever the first ones make once (buckets, pools, the lines' counts).
    churn(port, 3, 5000);
    ASSERT_TRUE(waitUntil([&] { return b.GetTransport()->GetPendingConnectionCount() == 0; },
                          std::chrono::seconds(30)));
    ::malloc_trim(0);
    const long before = heapInUse();

    const long kConnections = 100000;
    const auto start = std::chrono::steady_clock::now();
    churn(port, 3, kConnections);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(waitUntil([&] { return b.GetTransport()->GetPendingConnectionCount() == 0; },
                          std::chrono::seconds(30)));
    // What the last ones hold goes within moments: their entries wait for the
    // next sweep at most.
    const long kBound = 1024 * 1024;
    long after = 0;
    const bool back = waitUntil(
        [&] {
            after = heapInUse();
            return after - before < kBound;
        },
        std::chrono::seconds(20));
    std::printf("heap in use %ld before, %ld after %ld connections (%.0f a second): %+.1f bytes each\n", before, after,
                kConnections, kConnections / seconds, static_cast<double>(after - before) / kConnections);
    EXPECT_TRUE(back) << "the heap grew by " << after - before << " bytes";
}
