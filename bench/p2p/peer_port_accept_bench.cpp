// Goal P7: the peer port's accepts. Eight threads connect to a port and
// close at once, as fast as they can, for two seconds: the peer port of a
// p2ppeerhost process against a plain loop that accepts and closes in
// another (p2ppeerhost --raw, in C++), round by round in turn. Both queues
// fill: the rate is what each port accepts. The ratios are the peer port's
// connections a second over the plain loop's, the median of the rounds; at
// least 0.5x meets it.
#include <benchmark/benchmark.h>

#include "benchgoal.h"
#include "benchpeerhost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
const int kClients = 8;
const std::chrono::milliseconds kRoundTime(2000);
const int kGiveUpMilliseconds = 20;

// Connections a second that the port took from the clients in a round. Each
// client connects and closes with a reset, so that no closed connection
// waits out its time on either side; a connect not through within a moment
// (the port's queue was full and the SYN went unanswered) is given up and
// made anew, so that the round measures the port's accepts rather than the
// second a SYN waits to be sent again.
double connectAndCloseRate(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::atomic<long> made{0};
    std::atomic<bool> failed{false};
    const auto end = std::chrono::steady_clock::now() + kRoundTime;
    std::vector<std::thread> clients;
    for (int n = 0; n < kClients; ++n)
        clients.emplace_back([&] {
            const linger reset{1, 0};
            while (std::chrono::steady_clock::now() < end) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (fd < 0) {
                    failed = true;
                    return;
                }
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
                if (!connected && errno == EINPROGRESS) {
                    pollfd writable{fd, POLLOUT, 0};
                    int error = 0;
                    socklen_t length = sizeof error;
                    connected = ::poll(&writable, 1, kGiveUpMilliseconds) == 1 &&
                                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
                }
                made += connected;
                ::close(fd);
            }
        });
    const auto begun = std::chrono::steady_clock::now();
    for (std::thread& client : clients)
        client.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    return failed ? 0 : made / seconds;
}

void BM_PeerPortConnectAndCloseAgainstAPlainLoop(benchmark::State& state)
{
    const char* goal = "P7 peer port connect-and-close rate / a plain accept-and-close loop";
    std::unique_ptr<TLineProcess> peer = startPeerHost({std::string(32, 'b'), "ub"});
    std::unique_ptr<TLineProcess> plain = startPeerHost({"--raw"});
    int peerPort = 0, plainPort = 0;
    if (peer) {
        peer->send("listen 0");
        peerPort = portOfAnswer(peer->waitFor("listening "));
    }
    if (plain) {
        plain->send("acceptclose");
        plainPort = portOfAnswer(plain->waitFor("acceptclosing "));
    }
    if (peerPort == 0 || plainPort == 0) {
        state.SkipWithError("the hosts did not start");
        recordBenchGoal(goal, "no figure", "-", ">= 0.5x", false);
        return;
    }
    BenchRatio ratio;
    for (auto _ : state)
        ratio = BenchRatio::interleave([&] { return connectAndCloseRate(peerPort); },
                                       [&] { return connectAndCloseRate(plainPort); }, true);
    state.counters["peer_per_s"] = ratio.medianA();
    state.counters["plain_per_s"] = ratio.medianB();
    char extra[96];
    std::snprintf(extra, sizeof extra, " (%.0f against %.0f connections a second)", ratio.medianA(),
                  ratio.medianB());
    recordBenchRatio(goal, ratio, ">= 0.5x", [](double median) { return median >= 0.5; }, extra);
}
BENCHMARK(BM_PeerPortConnectAndCloseAgainstAPlainLoop)->Iterations(1)->Unit(benchmark::kSecond);
}
