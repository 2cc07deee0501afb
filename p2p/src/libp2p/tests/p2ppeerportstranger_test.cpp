// A stranger on the peer port of one library instance (p2ppeerhost): many
// connections that never say a word, or only their welcome, or trickle it,
// from several loopback addresses or from a genuine peer's own, and a
// process short of files (its limit lowered by the shell that starts it).
#include "base/topenfiles.h"
#include "base/ttimings.h"
#include "p2ppeerhostfixture.h"
#include "p2pstrangerchurn.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kBounds = "Connections past the bounds before their welcome handshake";
const std::string kTooMany = "Accepting socket error, too many files opened";
const std::string kReserve = "Not accepting connections for now";

// One connection from a loopback address that sends nothing.
class Silent
{
public:
    enum Outcome { Answered, Closed, Waiting };

    // Not inherited by the hosts started later: its close must reach the port.
    Silent(const std::string& from, int port) : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _connected = ::bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                     ::connect(_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    }
    ~Silent() { ::close(_fd); }
    Silent(const Silent&) = delete;
    Silent& operator=(const Silent&) = delete;

    // Its own welcome, as a peer opens its handshake (a well-formed peer
    // id and number); or only its first half, the rest still to come.
    void speak(const std::string& peerId, bool whole = true)
    {
        std::string welcome = "<WM><Version>1.0</Version><PeerId>" + peerId + "</PeerId><FDS/><AV>5</AV></WM>\x05";
        if (!whole)
            welcome.resize(welcome.size() / 2);
        _connected = _connected && ::send(_fd, welcome.data(), welcome.size(), MSG_NOSIGNAL) ==
                                       static_cast<ssize_t>(welcome.size());
    }

    // Whether the port closed the connection within the limit, whatever it
    // wrote before (which is read and let go).
    bool closed(milliseconds limit)
    {
        if (!_connected)
            return true;
        const auto end = Clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
            pollfd readable{_fd, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0)
                return false;
            char bytes[4096];
            if (::recv(_fd, bytes, sizeof bytes, 0) <= 0)
                return true;
        }
    }

    // What the port did within the limit: wrote its welcome, closed the
    // connection without a word, or neither (not accepted yet).
    Outcome outcome(milliseconds limit)
    {
        if (!_connected)
            return Closed;
        pollfd readable{_fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(limit.count())) <= 0)
            return Waiting;
        char byte = 0;
        return ::recv(_fd, &byte, 1, MSG_PEEK) > 0 ? Answered : Closed;
    }

private:
    int _fd;
    bool _connected = false;
};

std::string address(int n)
{
    return "127.0.0." + std::to_string(n);
}

// The port's established connections from 127.0.0.n, and the bytes they
// hold unread, as the kernel shows them.
std::pair<int, long> heldFrom(int port, int n)
{
    char far[16];
    std::snprintf(far, sizeof far, "%02X00007F:", n);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int connections = 0;
    long unread = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        if (state != "01" || remote.compare(0, 9, far) != 0 ||
            std::stoi(local.substr(local.find(':') + 1), nullptr, 16) != port)
            continue;
        ++connections;
        unread += std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
    return {connections, unread};
}

const milliseconds kBound = std::chrono::seconds(10);
// A stranger's script opens its connections again about this fast, 250 a
// second from each of its threads (a thousand in all from 49 addresses):
// slow enough that the port reads their welcomes before they are displaced.
const std::chrono::microseconds kScriptInterval(4000);

class PeerPortStrangerTest : public PeerHostTest
{
protected:
    // A host whose open-files limit is lowered to files by the shell that starts it.
    std::unique_ptr<TLineProcess> limitedHost(const std::string& peerId, const std::string& userId, int files,
                                              const std::string& scale)
    {
        auto made = std::make_unique<TLineProcess>(
            "/bin/sh",
            std::vector<std::string>{"-c", "ulimit -n " + std::to_string(files) + " && exec \"$0\" \"$@\"",
                                     ZORBEL_P2PPEERHOST, peerId, userId},
            std::vector<std::string>{TServiceStandIn::pkiEnvironment(), "ZORBEL_TIME_SCALE=" + scale});
        EXPECT_EQ(made->waitFor("ready"), "ready");
        return made;
    }
    // The host's open files and their limit.
    static std::pair<long, long> files(TLineProcess& host)
    {
        const std::string line = ask(host, "files", "files ");
        long open = -1, limit = -1;
        std::sscanf(line.c_str(), "files %ld %ld", &open, &limit);
        return {open, limit};
    }
    // n more connections from the address.
    static void connect(std::vector<std::unique_ptr<Silent>>& into, const std::string& from, int port, int n)
    {
        for (int i = 0; i < n; ++i)
            into.push_back(std::make_unique<Silent>(from, port));
    }
    static int outcomes(std::vector<std::unique_ptr<Silent>>& connections, Silent::Outcome wanted,
                        milliseconds limit = milliseconds(0))
    {
        int found = 0;
        for (auto& each : connections)
            found += each->outcome(limit) == wanted;
        return found;
    }

    // Connections of one kind from addresses first, first + 1, ..., each
    // many from each address, opened again as they end (one an interval at
    // most, given one; 13 addresses to a thread).
    struct Strangers
    {
        P2PStrangerChurn::Kind kind;
        int first;
        int addresses;
        size_t each;
        std::chrono::microseconds interval{0};
    };
    // A genuine peer on 127.0.0.1, through its handshake in moments, opens a
    // new connection round after round (the old one dropped) while the
    // strangers come and go as fast as the port lets them: at least 85 in
    // 100 of its connections are welcomed and authenticated. Nine in ten is
    // the goal on a quiet machine; the room is for a loaded one. A port that
    // lets a welcome buy a place gives none to one in eight, one that lets
    // churn displace a talking connection a quarter to four in five.
    void expectAGenuinePeerGetsIn(const std::vector<Strangers>& kinds, long warmUp)
    {
        long files = 0;
        for (const Strangers& strangers : kinds)
            files += strangers.addresses * static_cast<long>(strangers.each);
        TOpenFiles::raiseLimit();
        if (TOpenFiles::limit() != 0 && TOpenFiles::limit() < files + 200)
            GTEST_SKIP() << "the test process may open " << TOpenFiles::limit() << " files, fewer than the stranger's";
        // At full time: a handshake that waits behind the stranger's queue on a
        // slow machine (a sanitizer's build) does not time out meanwhile.
        auto b = host(kB, "ub", "1");
        const int port = receiver(*b);
        // Its connects that failed count as tries too: a port whose queue of
        // connections overflows lets no handshake begin.
        auto a = host(kA, "ua", "1", {"ZORBEL_LOG_LEVEL=DEBUG"});
        teach(*a, kB, port, "ub");
        const auto attempts = [&] {
            return a->errorCount("Starting authentication to PID:" + kB) +
                   a->errorCount("Unable to establish connection " + kB);
        };

        std::atomic<long> ended{0};
        std::vector<std::unique_ptr<P2PStrangerChurn>> strangers;
        for (const Strangers& each : kinds)
            for (int first = each.first; first < each.first + each.addresses; first += 13)
                strangers.push_back(std::make_unique<P2PStrangerChurn>(
                    each.kind, P2PStrangerChurn::addresses(first, std::min(13, each.first + each.addresses - first)),
                    port, each.each, ended, LONG_MAX, each.interval));
        // Long enough for the welcomes to have been read and held (the host
        // runs at full time).
        const auto settled = Clock::now() + 2 * milliseconds(TTimings::unscaled(TTimings::P2PWelcomedPlaceHold) / 1000);
        ASSERT_TRUE(waitUntil([&] { return ended > warmUp && Clock::now() > settled; }, std::chrono::seconds(60)))
            << "the stranger's churn";
#if defined(__SANITIZE_THREAD__)
        // The thread checker slows the hosts tenfold, not the strangers, so
        // the share is not a host's at full speed: fewer rounds, each of
        // which must still get through, for the races of a flood.
        const int kRounds = 8;
        const int kMostAttempts = kRounds * 4;
        const bool shareCounts = false;
#else
        const int kRounds = 30;
        // Past this many attempts the share is lost: the rounds end there.
        const int kMostAttempts = kRounds * 20 / 17;
        const bool shareCounts = true;
#endif
        const auto over = [&] { return attempts() > kMostAttempts; };
        int round = 0;
        int stalls = 0;
        for (; round < kRounds && !over(); ++round) {
            a->send("drop");
            ASSERT_EQ(a->waitFor("dropped"), "dropped");
            const int before = b->count("got ");
            const auto arrived = [&] { return b->count("got ") > before; };
            // A try shows within moments. A message the peer left in its
            // queue without one (not the port's doing) is sent again.
            for (int sent = 0; !arrived() && !over() && sent < 4; ++sent) {
                const int tried = attempts();
                a->send("sendpeer " + kB + " Svc round" + std::to_string(round));
                if (waitUntil([&] { return arrived() || attempts() > tried; }, std::chrono::seconds(15)))
                    waitUntil([&] { return arrived() || over(); }, std::chrono::seconds(45));
                stalls += !arrived() && attempts() == tried;
            }
            if (!over()) {
                ASSERT_TRUE(arrived()) << "round " << round;
            }
        }
        const long churned = ended;
        strangers.clear();
        const int tried = attempts();
        const int welcomed = a->errorCount("Successfully authenticated to PID: " + kB);
        std::printf("%d of %d connections welcomed (%d connects failed) in %d rounds (%d sent again) while the "
                    "stranger's %ld ended\n",
                    welcomed, tried, a->errorCount("Unable to establish connection " + kB), round, stalls, churned);
        if (const std::vector<std::string> told = b->errorLines(kBounds); !told.empty())
            std::printf("%s\n", told.back().c_str());
        EXPECT_EQ(round, kRounds) << "the rounds ended past " << kMostAttempts << " attempts";
        if (shareCounts) {
            EXPECT_GE(welcomed * 20, tried * 17) << welcomed << " of " << tried;
        }
        EXPECT_TRUE(waitUntil([&] { return b->errorCount(kBounds) >= 1; }, kBound));
    }
};
}

// Past either bound a newcomer takes the place of the oldest connection of
// the address that holds the most, which is closed: its own address past
// its own bound, else, all holding as many, the oldest of all.
TEST_F(PeerPortStrangerTest, PastEitherBoundANewcomerTakesTheOldestPlaceOfTheAddressThatHoldsTheMost)
{
    // At full time: none of the silent ones times out meanwhile.
    auto b = host(kB, "ub", "1");
    const int port = listen(*b);
    std::vector<std::unique_ptr<Silent>> held;
    connect(held, address(2), port, 8);
    EXPECT_EQ(outcomes(held, Silent::Answered, kBound), 8);
    held.push_back(std::make_unique<Silent>(address(2), port));
    EXPECT_EQ(held.back()->outcome(kBound), Silent::Answered) << "one more from the same address";
    EXPECT_TRUE(held[0]->closed(kBound)) << "the oldest of its address made room";

    // Another peer, from another address, still gets through.
    auto a = host(kA, "ua", "1");
    receive(*b, "Svc");
    teach(*a, kB, port, "ub");
    a->send("sendpeer " + kB + " Svc hello");
    EXPECT_FALSE(b->waitFor("got ").empty());

    // Eight from each of seven more addresses fill the places.
    for (int n = 3; n <= 9; ++n)
        connect(held, address(n), port, 8);
    EXPECT_EQ(outcomes(held, Silent::Answered, kBound), 64);
    Silent past(address(10), port);
    EXPECT_EQ(past.outcome(kBound), Silent::Answered) << "one more than all the places";
    EXPECT_TRUE(held[1]->closed(kBound)) << "the oldest of all, every address holding as many";
    for (size_t at = 2; at < held.size(); ++at)
        EXPECT_FALSE(held[at]->closed(milliseconds(0))) << "connection " << at;
    EXPECT_TRUE(waitUntil([&] { return b->errorCount(kBounds) >= 1; }, kBound));
    EXPECT_LE(b->errorCount(kBounds), 2) << "one line a period for both";
    EXPECT_EQ(b->errorCount("were refused; "), b->errorCount("and 0 were refused; "));
}

// A connection that gave its welcome, or the start of it, is on its way to
// proving itself: a silent newcomer does not take its place but is closed,
// for a while; then the place goes to the newcomer as any other. A start
// read already waits for the handshake, unseen by a look at the socket.
TEST_F(PeerPortStrangerTest, AConnectionThatGaveItsWelcomeKeepsItsPlaceForAWhile)
{
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "its whole welcome" : "half of its welcome");
        // Long enough a while for a loaded machine: P2PWelcomedPlaceHold at 2.5 times.
        auto b = host(kB, "ub", "2.5");
        const int port = listen(*b);
        std::vector<std::unique_ptr<Silent>> speakers;
        connect(speakers, address(2), port, 8);
        for (size_t at = 0; at < speakers.size(); ++at)
            speakers[at]->speak(std::string(31, 'c') + static_cast<char>('0' + at), whole);
        if (whole)
            ASSERT_TRUE(askUntil(*b, "welcomed", "welcomed 8"));
        else
            ASSERT_TRUE(waitUntil([&] { return heldFrom(port, 2) == std::make_pair(8, 0L); }, kBound))
                << "read: " << heldFrom(port, 2).first << " connections, " << heldFrom(port, 2).second
                << " bytes unread";
        Silent newcomer(address(2), port);
        EXPECT_TRUE(newcomer.closed(kBound)) << "refused";
        for (auto& speaker : speakers)
            EXPECT_FALSE(speaker->closed(milliseconds(0)));
        EXPECT_TRUE(waitUntil([&] { return b->errorCount("and 1 were refused; ") == 1; }, kBound));

        EXPECT_TRUE(waitUntil([&] { return Silent(address(2), port).outcome(kBound) == Silent::Answered; },
                              std::chrono::seconds(30)))
            << "once the while is over";
        EXPECT_TRUE(speakers[0]->closed(kBound)) << "the oldest made room";
    }
}

// A genuine peer gets in while silent connections from 49 addresses, 50
// from each, come and go as fast as the port closes them.
TEST_F(PeerPortStrangerTest, AGenuinePeerGetsInWhileSilentStrangersFromManyAddressesComeAndGo)
{
    expectAGenuinePeerGetsIn({{P2PStrangerChurn::Kind::Silent, 2, 49, 50}}, 5000);
}

// A welcome buys no place: from 49 addresses 15 connections each that send
// a well-formed welcome at once and then nothing.
TEST_F(PeerPortStrangerTest, AGenuinePeerGetsInWhileStrangersFromManyAddressesGiveOnlyTheirWelcome)
{
    expectAGenuinePeerGetsIn({{P2PStrangerChurn::Kind::Welcome, 2, 49, 15, kScriptInterval}}, 2000);
}

// The same, with 20 connections from each address beside them that trickle
// their welcome a byte at a time.
TEST_F(PeerPortStrangerTest, AGenuinePeerGetsInWhileStrangersGiveOnlyTheirWelcomeOrTrickleIt)
{
    expectAGenuinePeerGetsIn({{P2PStrangerChurn::Kind::Welcome, 2, 49, 15, kScriptInterval},
                              {P2PStrangerChurn::Kind::Trickle, 2, 49, 20, kScriptInterval}},
                             2000);
}

// Churn from the genuine peer's own address (every local user shares
// 127.0.0.1, a NAT's users share theirs): eight strangers connect and close
// as fast as they can.
TEST_F(PeerPortStrangerTest, AGenuinePeerGetsInWhileConnectionsFromItsOwnAddressComeAndGo)
{
    std::vector<Strangers> churn(8, Strangers{P2PStrangerChurn::Kind::CloseAtOnce, 1, 1, 64});
    expectAGenuinePeerGetsIn(churn, 20000);
}

// Short of files, the port accepts nothing while only the reserve is left:
// the strangers wait, the host still opens what its own work needs, and the
// port takes them once files are free again.
TEST_F(PeerPortStrangerTest, PastTheReserveOfFilesThePortWaitsAndTheHostsOwnWorkGoesOn)
{
    const int limit = 80;
    auto b = limitedHost(kB, "ub", limit, "1");
    const int port = listen(*b);
    const auto [open, known] = files(*b);
    ASSERT_EQ(known, limit);
    const long room = limit - limit / 4 - open;
    ASSERT_GT(room, 4) << open << " files open at the start";
    ASSERT_LT(room + 8, 64) << "the reserve, not the places of the handshake, is what holds";
    const auto start = Clock::now();
    std::vector<std::unique_ptr<Silent>> strangers;
    for (int n = 2; static_cast<long>(strangers.size()) < room + 8; ++n)
        connect(strangers, address(n), port, 4);
    ASSERT_TRUE(waitUntil([&] { return b->errorCount(kReserve) >= 1; }, kBound));
    // Past the reserve the port takes none: those it took are the files
    // opened since the start, and each gives its welcome within moments. All
    // are waited for, so that none is counted later as taken after the release.
    const long taken = files(*b).first - open;
    ASSERT_GT(taken, 0);
    EXPECT_TRUE(waitUntil([&] { return outcomes(strangers, Silent::Answered) >= taken; }, kBound))
        << outcomes(strangers, Silent::Answered) << " of the " << taken << " taken gave their welcome";
    const int answered = outcomes(strangers, Silent::Answered);
    // The files opened since the start are the connections taken, each of
    // which gave its welcome: one more may have answered where a file of
    // the host's own work, open at the start, has gone since.
    EXPECT_LE(answered, taken + 1);
    EXPECT_EQ(outcomes(strangers, Silent::Closed), 0);
    EXPECT_GE(outcomes(strangers, Silent::Waiting), 4);
    EXPECT_LE(files(*b).first, limit - limit / 4);
    const int held = limit / 4 - 4;
    EXPECT_EQ(ask(*b, "hold " + std::to_string(held), "holding "), "holding " + std::to_string(held))
        << "the reserve is there for the host's own files";
    const double periods =
        std::chrono::duration<double>(Clock::now() - start).count() * 1e6 / TTimings::unscaled(TTimings::P2PHandshakeLogPeriod);
    EXPECT_LE(b->errorCount(kReserve), periods + 2) << "one line a period";

    // Fewer of those taken go than the host holds: only the release leaves
    // room for one that waits.
    const int gone = 4;
    ASSERT_LT(gone, held);
    for (auto it = strangers.begin(); it != strangers.end() && answered - outcomes(strangers, Silent::Answered) < gone;)
        it = (*it)->outcome(milliseconds(0)) == Silent::Answered ? strangers.erase(it) : it + 1;
    b->send("release");
    EXPECT_FALSE(b->waitFor("released").empty());
    EXPECT_TRUE(waitUntil([&] { return outcomes(strangers, Silent::Answered) > answered - gone; }, kBound))
        << "the port listens again";
}

// At the limit itself every accept fails: the port waits a while between
// attempts, says so once a period with the number of attempts, and keeps
// listening. The attempts, not only the lines, are bounded: one a while.
TEST_F(PeerPortStrangerTest, OutOfFilesTheAcceptWaitsAndSaysSoOnceAPeriod)
{
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checks that come with it open a pipe to look at
    // an object's memory: with no file left they report every new call.
    GTEST_SKIP() << "the sanitizer's own checks need files the test takes away";
#endif
    const double scale = 0.1;
    auto b = limitedHost(kB, "ub", 64, std::to_string(scale));
    const int port = listen(*b);
    ASSERT_NE(ask(*b, "hold all", "holding "), "holding 0");
    std::vector<std::unique_ptr<Silent>> strangers;
    connect(strangers, address(2), port, 3);
    const auto start = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return b->errorCount(kTooMany) >= 10; }, kBound));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double periods = seconds * 1e6 / TTimings::unscaled(TTimings::P2PHandshakeLogPeriod) / scale;
    EXPECT_LE(b->errorCount(kTooMany), periods + 2) << "no line per attempt";
    // Each line counts the attempts since the one before: together no more
    // than one a pause, and a few for the moments the lines were read late.
    long attempts = 0;
    const std::regex times(R"(\((\d+) times? since the last report\))");
    for (const std::string& line : b->errorLines(kTooMany)) {
        std::smatch found;
        attempts += std::regex_search(line, found, times) ? std::stol(found[1]) : 1;
    }
    const double pauses = seconds * 1e6 / TTimings::unscaled(TTimings::P2PAcceptBackOff) / scale;
    EXPECT_LE(attempts, pauses * 1.5 + 10) << "in " << seconds << " s";
    EXPECT_GE(b->errorCount("times since the last report"), 1) << "the attempts between lines are counted";
    EXPECT_EQ(b->errorCount("Accepting socket error, closing socket"), 0);
    EXPECT_EQ(outcomes(strangers, Silent::Waiting), 3);

    b->send("release");
    EXPECT_FALSE(b->waitFor("released").empty());
    EXPECT_TRUE(waitUntil([&] { return outcomes(strangers, Silent::Answered) == 3; }, kBound))
        << "the port still listens";
}
