// Goal P5: peer messages of about 1 KB between two p2ppeerhost processes on
// loopback, one way and as request and response, against two processes
// exchanging the same 0x05-framed "MSG" texts over a plain TCP socket, in
// the same run, batch by batch in turn. The raw side of a round is the
// faster of a pair that waits in a blocking read and one that first looks
// again without sleeping after a text, as the peer library does: the ratio
// is one of the work done, not of the wake-ups. The ratios are peer time over
// raw time, the median of the rounds; within 3x meets it. Beside them, the
// processor time the two peers spend a message, which looking again costs.
#include <benchmark/benchmark.h>

#include "benchgoal.h"
#include "benchpeerhost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

bool peerPair(Pair& pair)
{
    pair.a = startPeerHost({kA, "ua"});
    pair.b = startPeerHost({kB, "ub"});
    if (!pair.a || !pair.b)
        return false;
    pair.b->send("listen 0");
    const int port = portOfAnswer(pair.b->waitFor("listening "));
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

bool rawPair(Pair& pair, bool echo, bool spin)
{
    pair.a = startPeerHost({"--raw"});
    pair.b = startPeerHost({"--raw"});
    if (!pair.a || !pair.b)
        return false;
    pair.b->send("listen 0");
    const int port = portOfAnswer(pair.b->waitFor("listening "));
    pair.a->send("connect " + std::to_string(port));
    pair.b->send(echo ? "echo" : "count " + std::to_string(kMessages));
    if (spin) {
        pair.a->send("spin");
        pair.b->send("spin");
    }
    pair.flood = "flood " + std::to_string(kMessages) + " " + std::to_string(kBytes);
    pair.pingpong = "pingpong " + std::to_string(kMessages) + " " + std::to_string(kBytes);
    return port != 0 && !pair.a->waitFor("connected").empty() && !pair.b->waitFor(echo ? "echoing" : "counting").empty() &&
           (!spin || (!pair.a->waitFor("spinning").empty() && !pair.b->waitFor("spinning").empty()));
}

// The processor time a host has used so far, in seconds; below 0 when it
// did not tell.
double cpuOf(TLineProcess& host)
{
    host.send("cpu");
    const std::string line = host.waitFor("cpu ");
    return line.empty() ? -1 : std::stod(line.substr(4)) / 1e9;
}

// What the batches of one kind of one pair took: seconds and the two hosts'
// processor seconds, batch by batch.
struct Batches
{
    std::vector<double> seconds;
    std::vector<double> cpu;

    double cpuPerMessage() const { return BenchRatio::medianOf(cpu) / kMessages; }
};

// Seconds for one batch: the command to a, until the line that ends it on
// watcher; below 0 when it did not end.
double batch(Pair& pair, const std::string& command, TLineProcess& watcher, const std::string& end,
             Batches& batches)
{
    const double before = cpuOf(*pair.a) + cpuOf(*pair.b);
    const auto begin = std::chrono::steady_clock::now();
    pair.a->send(command);
    if (watcher.waitFor(end, std::chrono::seconds(120)).empty())
        return -1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double after = cpuOf(*pair.a) + cpuOf(*pair.b);
    batches.seconds.push_back(seconds);
    batches.cpu.push_back(after - before);
    return seconds;
}

// The peer's batches against the faster raw pair's, round by round.
struct Goal
{
    Batches peer, blocking, spinning;
    BenchRatio ratio;
};

void record(const char* goal, const Goal& measured)
{
    const auto us = [](double seconds) { return seconds * 1e6 / kMessages; };
    std::printf("%s: peer %.1f us, raw TCP %.1f us (blocking %.1f us, spinning %.1f us) per message (medians)\n",
                goal, us(measured.ratio.medianA()), us(measured.ratio.medianB()),
                us(BenchRatio::medianOf(measured.blocking.seconds)), us(BenchRatio::medianOf(measured.spinning.seconds)));
    std::printf("%s: processor time a message: peer %.1f us, raw blocking %.1f us, raw spinning %.1f us (medians)\n",
                goal, measured.peer.cpuPerMessage() * 1e6, measured.blocking.cpuPerMessage() * 1e6,
                measured.spinning.cpuPerMessage() * 1e6);
    char cpu[64];
    std::snprintf(cpu, sizeof cpu, ", peer CPU %.1f us/msg", measured.peer.cpuPerMessage() * 1e6);
    recordBenchRatio(goal, measured.ratio, "<= 3x", [](double median) { return median <= 3.0; }, cpu);
}

void BM_PeerMessagesVersusRawTcp(benchmark::State& state)
{
    const std::string counted = "counted " + std::to_string(kMessages);
    const std::string answered = "pingponged " + std::to_string(kMessages);
    Goal oneWay, roundTrip;
    for (auto _ : state) {
        Pair peer, rawOne, rawTwo, spinOne, spinTwo;
        if (!peerPair(peer) || !rawPair(rawOne, false, false) || !rawPair(rawTwo, true, false) ||
            !rawPair(spinOne, false, true) || !rawPair(spinTwo, true, true)) {
            state.SkipWithError("a host did not start");
            return;
        }
        // Batches of the peers and of the raw sockets in turn, after one
        // of each to warm up (connections, caches).
        // The raw side of a round: the faster of its two pairs.
        const auto faster = [](const std::function<double()>& blocking, const std::function<double()>& spinning) {
            const double first = blocking();
            const double second = first > 0 ? spinning() : -1;
            return second <= 0 ? -1 : std::min(first, second);
        };
        oneWay.ratio = BenchRatio::interleave(
            [&] { return batch(peer, peer.flood, *peer.b, counted, oneWay.peer); },
            [&] {
                return faster([&] { return batch(rawOne, rawOne.flood, *rawOne.b, counted, oneWay.blocking); },
                              [&] { return batch(spinOne, spinOne.flood, *spinOne.b, counted, oneWay.spinning); });
            },
            true, kRounds);
        roundTrip.ratio = BenchRatio::interleave(
            [&] { return batch(peer, peer.pingpong, *peer.a, answered, roundTrip.peer); },
            [&] {
                return faster(
                    [&] { return batch(rawTwo, rawTwo.pingpong, *rawTwo.a, answered, roundTrip.blocking); },
                    [&] { return batch(spinTwo, spinTwo.pingpong, *spinTwo.a, answered, roundTrip.spinning); });
            },
            true, kRounds);
    }
    if (!oneWay.ratio.valid() || !roundTrip.ratio.valid())
        state.SkipWithError("a batch did not finish");
    state.counters["one_way_ratio"] = oneWay.ratio.median();
    state.counters["round_trip_ratio"] = roundTrip.ratio.median();
    state.counters["one_way_peer_cpu_us"] = oneWay.peer.cpuPerMessage() * 1e6;
    state.counters["round_trip_peer_cpu_us"] = roundTrip.peer.cpuPerMessage() * 1e6;
    record("P5 peer messages one way vs raw TCP", oneWay);
    record("P5 peer request/response vs raw TCP", roundTrip);
}
}

BENCHMARK(BM_PeerMessagesVersusRawTcp)->Iterations(1)->Unit(benchmark::kSecond);
