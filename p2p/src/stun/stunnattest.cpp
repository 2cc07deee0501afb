/*
 * Finds out what kind of NAT or firewall stands between this host and a STUN server.
 * RunNatTypeTest opens two UDP sockets on neighbouring ports, repeats the unanswered binding
 * requests in timed cycles and gathers the answers in a TestState, from which classify derives the
 * type. The test number travels in octet 0 of the transaction id, which is how dispatch matches an
 * answer to its test. Tests 10 and 11 depend on test 1, whose answer supplies the addresses they
 * are sent to.
 */
#include "stun/stunnattest.h"

#include "stun/stunrandom.h"
#include "stun/stuntrace.h"
#include "stun/stunudp.h"

#include "base/ttimings.h"
#include "log/p2plog.h"
#include "log/tassert.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
using TransactionId = std::array<uint8_t, kStunTransactionIdSize>;

const int kWaitCycles = 7;

const TLoggerPtr& logger()
{
    return StunTrace::StunLogger();
}

// Closes its socket on every way out of the test.
class UdpSocket
{
public:
    UdpSocket(uint16_t port, uint32_t interfaceAddress, bool verbose)
        : _fd(OpenUdpPort(port, interfaceAddress, verbose))
    {
    }
    ~UdpSocket() { CloseUdpPort(_fd); }
    // A copy would close the same descriptor a second time.
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    int fd() const { return _fd; }
    bool valid() const { return _fd != kStunInvalidSocket; }

private:
    const int _fd;
};

struct TestState
{
    bool answered1 = false, answered2 = false, answered3 = false, answered10 = false, answered11 = false;
    // Starts true, so a missing answer to test 10 is not taken for a mapping that depends on the
    // destination.
    bool mappedSame = true;
    bool preservesPort = false;
    StunIpv4Address mapped;
    StunIpv4Address changed;
    StunIpv4Address alternate;
    // Every transaction id this run sent: only answers carrying one of them count.
    std::vector<TransactionId> sent;

    bool isOurs(const uint8_t* id) const
    {
        for (const TransactionId& ours : sent)
            if (std::memcmp(ours.data(), id, ours.size()) == 0)
                return true;
        return false;
    }
};

// Test 2 asks the server to answer from its other address and test 3 from its other port, so an
// answer shows that the filter lets in a sender this socket has not written to.
uint32_t changeFlagsFor(int test)
{
    switch (test) {
    case 1:
    case 5:
    case 10:
    case 11:
        return 0;
    case 2:
    case 4:
        return kStunChangeIpFlag;
    case 3:
        return kStunChangePortFlag;
    default:
        P2PLog(logger(), 4, "Test %d is unkown", test);
        TASSERT(logger(), false);
    }
}

void SendStunTest(int fd, const StunIpv4Address& dest, int test, TestState& state, bool verbose)
{
    StunMessageFields request;
    BuildBindingRequest(request, changeFlagsFor(test), static_cast<uint8_t>(test));
    TransactionId id;
    std::memcpy(id.data(), request.id, id.size());
    // Recorded before the datagram leaves, and kept across cycles, so a late answer to an earlier
    // request still counts.
    state.sent.push_back(id);

    uint8_t buffer[kStunMaxMessageSize];
    const size_t size = EncodeStunMessage(request, buffer, sizeof buffer, verbose);
    if (verbose)
        StunTrace::Add("About to send msg of len " + std::to_string(size) + " to " + StunAddressText(dest));
    SendUdpMessage(fd, buffer, size, dest.addr, dest.port, verbose);
    std::this_thread::sleep_for(std::chrono::microseconds(TTimings::get(TTimings::StunSendPause)));
}

// Test 10 shares socket 1 with test 1 because the two compare the mapping of one local port
// towards two destinations. Test 11 is sent to this host's own mapped address and comes back only
// if the NAT loops it round. Tests 2 and 3 use the other socket, whose port has not been used
// towards the alternate address. A zero address or port in test 1's answer leaves out the test
// that would need it.
void sendUnanswered(int fd1, int fd2, const StunIpv4Address& dest, TestState& state, bool verbose)
{
    if (!state.answered1)
        SendStunTest(fd1, dest, 1, state, verbose);
    if (state.answered1 && !state.answered10 && state.alternate.addr != 0 && state.alternate.port != 0)
        SendStunTest(fd1, state.alternate, 10, state, verbose);
    if (!state.answered2)
        SendStunTest(fd2, dest, 2, state, verbose);
    if (!state.answered3)
        SendStunTest(fd2, dest, 3, state, verbose);
    if (state.answered1 && !state.answered11 && state.mapped.addr != 0 && state.mapped.port != 0)
        SendStunTest(fd1, state.mapped, 11, state, verbose);
}

// Returns true when the answer to test 1 arrived for the first time.
bool dispatch(const StunMessageFields& answer, uint16_t port, TestState& state, bool* preservePort,
              bool* hairpin, StunIpv4Address* source)
{
    if (!state.isOurs(answer.id))
        return false;
    bool first = false;
    switch (answer.id[0]) {
    case 1:
        // Only the first answer counts; a repeated one must not change the addresses that tests 10
        // and 11 are using.
        if (!state.answered1) {
            first = true;
            state.mapped = answer.mappedAddress.address;
            state.changed = answer.changedAddress.address;
            state.preservesPort = state.mapped.port == port;
            if (preservePort)
                *preservePort = state.preservesPort;
            state.alternate.addr = state.changed.addr;
            if (source)
                *source = state.mapped;
        }
        state.answered1 = true;
        break;
    case 2: state.answered2 = true; break;
    case 3: state.answered3 = true; break;
    case 10:
        // Compares address and port with test 1's result, which is already there because test 10
        // is sent only after it.
        if (!state.answered10)
            state.mappedSame = answer.mappedAddress.address == state.mapped;
        state.answered10 = true;
        break;
    case 11:
        if (hairpin)
            *hairpin = true;
        state.answered11 = true;
        break;
    default:
        break;
    }
    return first;
}

// Reads one datagram of a readable socket; true when it was test 1's first answer.
bool receiveOne(int fd, uint16_t port, TestState& state, bool verbose, bool* preservePort,
                bool* hairpin, StunIpv4Address* source)
{
    uint8_t buffer[kStunMaxMessageSize];
    int length = sizeof buffer;
    uint32_t fromAddress = 0;
    uint16_t fromPort = 0;
    if (!ReceiveUdpMessage(fd, buffer, length, fromAddress, fromPort, verbose))
        return false;
    StunMessageFields answer;
    // The result is not used; the header fields are judged below instead. For a datagram shorter
    // than the header the length stays 0, and 0 + 20 cannot equal its size, so it is not framed.
    ParseStunMessage(buffer, static_cast<size_t>(length), answer, verbose);
    if (verbose)
        StunTrace::Add("Received message of type " + std::to_string(answer.messageType) + "  id="
                       + std::to_string(answer.id[0]));
    // Only a Binding Response whose header frames the datagram answers a
    // request (the hairpin test's answer is its own request come back): an
    // error response or a broken datagram is no answer. An attribute the
    // decoder does not know leaves it one, as older servers still send the
    // early XOR-MAPPED-ADDRESS type 0x0020.
    const bool framed = static_cast<size_t>(answer.length) + kStunHeaderSize == static_cast<size_t>(length);
    const bool expected = answer.messageType == kStunBindingResponse
        || (answer.messageType == kStunBindingRequest && answer.id[0] == 11);
    if (!framed || !expected)
        return false;
    return dispatch(answer, port, state, preservePort, hairpin, source);
}

// The order decides: behind a NAT, a changed mapping outweighs what the filter lets in, and an
// answer to test 2 outweighs one to test 3. Without a NAT, only test 2 tells an open host from one
// behind a firewall.
StunNatType classify(const TestState& state, bool behindNat)
{
    if (!state.answered1)
        return StunTypeBlocked;
    if (behindNat) {
        if (!state.mappedSame)
            return StunTypeDependentMapping;
        if (state.answered2)
            return StunTypeIndependentFilter;
        if (state.answered3)
            return StunTypeDependentFilter;
        return StunTypePortDependedFilter;
    }
    return state.answered2 ? StunTypeOpen : StunTypeFirewall;
}

void traceSummary(const TestState& state, bool behindNat)
{
    auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
    StunTrace::Add("test I = " + flag(state.answered1));
    StunTrace::Add("test II = " + flag(state.answered2));
    StunTrace::Add("test III = " + flag(state.answered3));
    StunTrace::Add("test I(2) = " + flag(state.answered10));
    StunTrace::Add("is nat  = " + flag(behindNat));
    StunTrace::Add("mapped IP same = " + flag(state.mappedSame));
    StunTrace::Add("hairpin = " + flag(state.answered11));
    StunTrace::Add("preserver port = " + flag(state.preservesPort));
}

// Cycle 0 has no wait, so the first requests go out at once; later cycles last StunAnswerWait
// microseconds.
Clock::time_point cycleEnd(int cycle)
{
    const int64_t wait = cycle == 0 ? 0 : TTimings::get(TTimings::StunAnswerWait);
    return Clock::now() + std::chrono::microseconds(wait);
}
}

StunNatType RunNatTypeTest(const StunIpv4Address& dest, bool verbose, bool* preservePort,
                           bool* hairpin, uint16_t port, StunIpv4Address* source)
{
    TASSERT(logger(), dest.addr != 0);
    TASSERT(logger(), dest.port != 0);
    if (hairpin)
        *hairpin = false;
    if (port == 0)
        port = StunRandomPort();
    // The source is read here as the interface to bind to and overwritten with the mapped address
    // when test 1 is answered.
    const uint32_t interfaceAddress = source ? source->addr : 0;

    UdpSocket socket1(port, interfaceAddress, verbose);
    UdpSocket socket2(static_cast<uint16_t>(port + 1), interfaceAddress, verbose);
    // With port 65535 the second port would wrap round to 0 instead of being the neighbour.
    if (!socket1.valid() || !socket2.valid() || port == 65535) {
        P2PLog(logger(), 4, "Some problem opening port/interface to send on");
        StunTrace::Flush(false);
        return StunTypeFailure;
    }

    TestState state;
    state.alternate = dest;
    // A cycle ends at its own time whatever arrives meanwhile, so a host that
    // keeps sending datagrams cannot hold the test.
    int cycle = 0;
    Clock::time_point end = cycleEnd(cycle);
    while (cycle < kWaitCycles) {
        // Rounded up, because a remainder of 0.4 ms cut to 0 would make poll return at once and
        // the loop spin until the cycle ends.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd fds[2] = {{socket1.fd(), POLLIN, 0}, {socket2.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, left > 0 ? static_cast<int>(left) : 0);
        // An interrupted poll is no failure: the sockets are skipped this time and the clock is
        // checked as usual.
        if (ready < 0 && errno != EINTR) {
            // Saved first, as the logging call may change errno.
            const int error = errno;
            P2PLog(logger(), 4, "Error %d %s in select", error, std::strerror(error));
            StunTrace::Flush(false);
            return StunTypeFailure;
        }
        for (int i = 0; ready > 0 && i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLERR)))
                continue;
            if (receiveOne(fds[i].fd, port, state, verbose, preservePort, hairpin, source)) {
                // Test 1's first answer makes tests 10 and 11 possible, so the cycle ends now and
                // counting starts afresh to give them the full number of rounds. dispatch reports
                // this only once, so the test cannot be prolonged again.
                cycle = 0;
                end = Clock::now();
            }
        }
        if (Clock::now() >= end) {
            ++cycle;
            sendUnanswered(socket1.fd(), socket2.fd(), dest, state, verbose);
            end = cycleEnd(cycle);
        }
    }

    bool behindNat = true;
    {
        // Binding to the mapped address works only if it belongs to this host, which means no NAT
        // changed it. Without an answer to test 1 the result has no effect, as classify returns
        // StunTypeBlocked first.
        UdpSocket probe(0, state.mapped.addr, false);
        behindNat = !probe.valid();
    }
    if (verbose)
        traceSummary(state, behindNat);
    StunTrace::Flush(verbose);
    return classify(state, behindNat);
}
