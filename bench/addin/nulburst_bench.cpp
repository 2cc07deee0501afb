// Junk on the add-in's request port, as a stray process of the owner's own
// could write it: a burst of NULs, each of which frames an empty message,
// then the add-in's next request. The goal is how much later than alone that
// request is answered, with the program logging at TRACE; beside it how much
// the log grew and the memory the program keeps.
#include "benchgoal.h"
#include "benchscratch.h"
#include "headlessprogram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
using namespace benchprogram;
using wexmar::TCliRuntimeAddin;
using Clock = std::chrono::steady_clock;

const std::size_t kNuls = 100000;
const int kRounds = 5;

// The burst written on a connection of its own and its side ended; held
// until the program closes it, as the add-in's own sender holds its end.
class NulBurst
{
public:
    NulBurst(uint16_t port, std::size_t bytes) : _fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return;
        const std::string nuls(bytes, '\0');
        std::size_t sent = 0;
        while (sent < nuls.size()) {
            const ssize_t wrote = ::send(_fd, nuls.data() + sent, nuls.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                return;
            sent += static_cast<std::size_t>(wrote);
        }
        written = ::shutdown(_fd, SHUT_WR) == 0;
    }
    ~NulBurst()
    {
        char buffer[256];
        pollfd entry{_fd, POLLIN, 0};
        while (written && ::poll(&entry, 1, 20000) == 1 && ::recv(_fd, buffer, sizeof(buffer), 0) > 0) {
        }
        ::close(_fd);
    }
    NulBurst(const NulBurst&) = delete;
    NulBurst& operator=(const NulBurst&) = delete;

    bool written = false;

private:
    const int _fd;
};

long sizeOf(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

// Milliseconds of one log-in of the add-in; negative when it failed.
double loginMs(TCliRuntimeAddin& client)
{
    const auto start = Clock::now();
    const bool answered = client.login();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return answered ? ms : -1;
}

void BM_RequestAfterANulBurst(benchmark::State& state)
{
    log4cxx::Logger::getLogger("addin")->setLevel(log4cxx::Level::getWarn());
    std::vector<double> alone, late;
    long mostLogBytes = 0;
    Resident before, after;
    std::string error;
    for (auto _ : state) {
        BenchScratch scratch;
        HeadlessProgram program(scratch.path, "TRACE");
        if (!program.up()) {
            state.SkipWithError(notUp(scratch.path).c_str());
            return;
        }
        TCliRuntimeAddin client(program.offset);
        const std::string log = scratch.path + "/out.txt";
        const uint16_t port = static_cast<uint16_t>(wexmar::channels::kRequestPort + program.offset);
        if (!startClient(client))
            error = "the add-in's client did not start";
        else if (loginMs(client) < 0)
            error = "the add-in's log-in was not answered";
        before = residentOf(program.pid());
        const auto start = Clock::now();
        for (int round = 0; round < kRounds && error.empty(); ++round) {
            const double single = loginMs(client);
            const long logged = sizeOf(log);
            double afterBurst = -1;
            {
                NulBurst burst(port, kNuls);
                if (!burst.written) {
                    error = "the burst was not written";
                    break;
                }
                afterBurst = loginMs(client);
            }
            if (single < 0 || afterBurst < 0) {
                error = "the add-in's log-in was not answered";
                break;
            }
            alone.push_back(single);
            late.push_back(afterBurst);
            mostLogBytes = std::max(mostLogBytes, sizeOf(log) - logged);
        }
        after = residentOf(program.pid());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        client.Stop();
        client.Terminate();
    }
    if (!error.empty() || late.empty()) {
        recordBenchGoal("the add-in's request after 100,000 NULs on its port, later than alone", "no figure", "-",
                        "< 1 s", false);
        state.SkipWithError(error.c_str());
        return;
    }
    // Each against the usual time alone: one slow round alone is no delay of another.
    const double usual = BenchRatio::medianOf(alone);
    std::vector<double> delays;
    for (double ms : late)
        delays.push_back(std::max(0.0, ms - usual));
    const double worst = *std::max_element(delays.begin(), delays.end());
    state.counters["worst_delay_ms"] = worst;
    state.counters["alone_ms"] = usual;
    state.counters["log_kb"] = static_cast<double>(mostLogBytes) / 1024;
    char measured[160];
    std::snprintf(measured, sizeof measured, "%.1f ms (alone %.1f ms; log +%.1f KB a burst at TRACE; RSS %.1f -> %.1f MB)",
                  worst, usual, static_cast<double>(mostLogBytes) / 1024,
                  static_cast<double>(before.kb) / 1024, static_cast<double>(after.kb) / 1024);
    recordBenchGoal("the add-in's request after 100,000 NULs on its port, later than alone", measured,
                    BenchRatio::spreadOf(delays, " ms"), "< 1 s", worst < 1000);
}
BENCHMARK(BM_RequestAfterANulBurst)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}
