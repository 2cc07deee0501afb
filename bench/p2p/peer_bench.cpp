// Goal P5: peer messages of about 1 KB between two p2ppeerhost processes on
// loopback, one way and as request and response, against two processes
// exchanging the same 0x05-framed "MSG" texts over a plain TCP socket, in
// the same run, batch by batch in turn. The ratios are peer time over raw
// time, the median of the rounds; within 3x meets it.
#include <benchmark/benchmark.h>

#include "benchgoal.h"
#include "tlineprocess.h"
#include "tservicestandin.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {
const int kBytes = 1000;
const int kMessages = 500;
// Batches are short: many rounds of them.
const int kRounds = 15;
const std::string kA(32, 'a');
const std::string kB(32, 'b');

// The two ends of one kind: the sender a, the receiver b.
struct Pair
{
    std::unique_ptr<TLineProcess> a;
    std::unique_ptr<TLineProcess> b;
    std::string flood;     // a's command for a batch one way
    std::string pingpong;  // a's command for a batch of requests and responses
};

std::unique_ptr<TLineProcess> start(const std::vector<std::string>& arguments)
{
    auto host = std::make_unique<TLineProcess>(ZORBEL_P2PPEERHOST, arguments,
                                               std::vector<std::string>{TServiceStandIn::pkiEnvironment()});
    return host->waitFor("ready") == "ready" ? std::move(host) : nullptr;
}

int portOf(const std::string& line)
{
    return line.empty() ? 0 : std::stoi(line.substr(line.find(' ') + 1));
}

bool peerPair(Pair& pair)
{
    pair.a = start({kA, "ua"});
    pair.b = start({kB, "ub"});
    if (!pair.a || !pair.b)
        return false;
    pair.b->send("listen 0");
    const int port = portOf(pair.b->waitFor("listening "));
    pair.a->send("ad " + kB + " " + std::to_string(port) + " ub");
    // The receiver says it took each mode before the first batch: a frame
    // that came earlier would be dropped and the batch would never end.
    pair.b->send("count Bench " + std::to_string(kMessages));
    pair.b->send("echo Echo");
    pair.flood = "flood " + kB + " Bench " + std::to_string(kMessages) + " " + std::to_string(kBytes);
    pair.pingpong = "pingpong " + kB + " Echo " + std::to_string(kMessages) + " " + std::to_string(kBytes);
    return port != 0 && !pair.b->waitFor("counting ").empty() && !pair.b->waitFor("echoing ").empty() &&
           !pair.a->waitFor("learned ").empty();
}

bool rawPair(Pair& pair, bool echo)
{
    pair.a = start({"--raw"});
    pair.b = start({"--raw"});
    if (!pair.a || !pair.b)
        return false;
    pair.b->send("listen 0");
    const int port = portOf(pair.b->waitFor("listening "));
    pair.a->send("connect " + std::to_string(port));
    pair.b->send(echo ? "echo" : "count " + std::to_string(kMessages));
    pair.flood = "flood " + std::to_string(kMessages) + " " + std::to_string(kBytes);
    pair.pingpong = "pingpong " + std::to_string(kMessages) + " " + std::to_string(kBytes);
    return port != 0 && !pair.a->waitFor("connected").empty() && !pair.b->waitFor(echo ? "echoing" : "counting").empty();
}

// Seconds for one batch: the command to a, until the line that ends it.
double batch(TLineProcess& sender, const std::string& command, TLineProcess& watcher, const std::string& end)
{
    const auto begin = std::chrono::steady_clock::now();
    sender.send(command);
    if (watcher.waitFor(end, std::chrono::seconds(120)).empty())
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void record(const char* goal, const BenchRatio& ratio)
{
    std::printf("%s: peer %.1f us, raw TCP %.1f us per message (medians)\n", goal,
                ratio.medianA() * 1e6 / kMessages, ratio.medianB() * 1e6 / kMessages);
    recordBenchRatio(goal, ratio, "<= 3x", [](double median) { return median <= 3.0; });
}

void BM_PeerMessagesVersusRawTcp(benchmark::State& state)
{
    const std::string counted = "counted " + std::to_string(kMessages);
    const std::string answered = "pingponged " + std::to_string(kMessages);
    BenchRatio oneWay, roundTrip;
    for (auto _ : state) {
        Pair peer, rawOne, rawTwo;
        if (!peerPair(peer) || !rawPair(rawOne, false) || !rawPair(rawTwo, true)) {
            state.SkipWithError("a host did not start");
            return;
        }
        // Batches of the peers and of the raw sockets in turn, after one
        // of each to warm up (connections, caches).
        oneWay = BenchRatio::interleave([&] { return batch(*peer.a, peer.flood, *peer.b, counted); },
                                        [&] { return batch(*rawOne.a, rawOne.flood, *rawOne.b, counted); }, true,
                                        kRounds);
        roundTrip = BenchRatio::interleave([&] { return batch(*peer.a, peer.pingpong, *peer.a, answered); },
                                           [&] { return batch(*rawTwo.a, rawTwo.pingpong, *rawTwo.a, answered); },
                                           true, kRounds);
    }
    if (!oneWay.valid() || !roundTrip.valid())
        state.SkipWithError("a batch did not finish");
    state.counters["one_way_ratio"] = oneWay.median();
    state.counters["round_trip_ratio"] = roundTrip.median();
    record("P5 peer messages one way vs raw TCP", oneWay);
    record("P5 peer request/response vs raw TCP", roundTrip);
}
}

BENCHMARK(BM_PeerMessagesVersusRawTcp)->Iterations(1)->Unit(benchmark::kSecond);
