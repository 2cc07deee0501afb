/*
 * Sends and receives texts ended by 0x05 over one plain loopback TCP connection and reports
 * progress as lines of output. Run takes the commands; "listen" and "connect" start a reader
 * thread that cuts the incoming bytes into frames and hands each one to _OnFrame, which reacts by
 * the mode set last. Mode, target and counter are atomics because the commanding thread sets them
 * while the reader uses them. A receiving host needs its "count" or "echo" before the other side
 * sends, since frames are dropped in the initial mode.
 */
#include "p2prawhost.h"

#include "base/ttimings.h"
#include "core/p2pabstractchararray.h"
#include "core/p2pmessage.h"
#include "p2phostoutput.h"
#include "transport/tcpsocket.h"

#include <apr_time.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {
// Each text goes out as soon as it is written: no wait for the answer's
// acknowledgement to gather more.
void sendAtOnce(int socket)
{
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Port 0 lets the kernel pick a free port when binding; the listen commands then learn it through
// getsockname.
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The thread blocked on the socket returns once it is shut down.
void endOn(int socket, std::thread& thread)
{
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
    if (thread.joinable())
        thread.join();
    // Closed only after the join: closed earlier, the number could be given to another descriptor
    // while the thread still reads from it.
    if (socket >= 0)
        ::close(socket);
}
}

P2PRawHost::~P2PRawHost()
{
    endOn(_acceptListener, _acceptor);
    endOn(_socket, _reader);
    if (_listener >= 0)
        ::close(_listener);
}

// The size given counts only the padding, so the frame is longer by the serialised message around
// it and the end byte: with 100, the element holds 100 times 'x'.
std::string P2PRawHost::_Frame(int bytes)
{
    P2PMessage message(false);
    message.Source().SetPeerId(P2PPeerId("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
    message.Destination().SetPeerId(P2PPeerId("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
    message.SetServiceId(P2PServiceId("Bench"));
    const std::string padding(static_cast<size_t>(bytes), 'x');
    auto element = std::make_shared<P2PMessageElement>();
    element->Set("T", padding.data(), padding.size());
    message.AddElement(element);
    std::shared_ptr<P2PAbstractCharArray> text = message.Serialise();
    return std::string(text->GetData(), text->GetLength()) + '\x05';
}

bool P2PRawHost::_Write(const std::string& frame)
{
    // Held for the whole frame, since the reader's echoes and a flood from the commanding thread
    // may write at the same time and partial sends would otherwise mix their bytes.
    std::lock_guard<std::mutex> guard(_writeMutex);
    for (size_t done = 0; done < frame.size();) {
        // send may take only part of the frame: if 65536 of 100000 bytes go out, the next round
        // starts at offset 65536 with 34464 left. MSG_NOSIGNAL turns a connection closed by the
        // peer into an error return instead of a SIGPIPE that would end the process.
        const ssize_t wrote = ::send(_socket, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

void P2PRawHost::_Read()
{
    std::string pending;
    char buffer[65536];
    // Zero lies in the past, so the first read blocks even when spinning.
    apr_time_t lookUntil = 0;
    for (;;) {
        const bool look = _spin && apr_time_now() < lookUntil;
        const ssize_t got = ::recv(_socket, buffer, sizeof buffer, look ? MSG_DONTWAIT : 0);
        // Nothing there yet within the spinning time: look again, until the deadline makes the
        // next recv a blocking one.
        if (got < 0 && look && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            return;
        pending.append(buffer, static_cast<size_t>(got));
        size_t start = 0;
        // TCP keeps no frame borders, so one read may bring several frames or a piece of one. With
        // "ab", 0x05, "cd", 0x05, "e" pending, two frames go out with their end bytes, start ends
        // at 6 and "e" stays for the next read.
        for (size_t end; (end = pending.find('\x05', start)) != std::string::npos; start = end + 1)
            _OnFrame(pending.substr(start, end + 1 - start));
        // Only a completed frame renews the spinning time; a mere piece of one does not.
        if (start > 0)
            lookUntil = apr_time_now() + TTimings::get(TTimings::P2PPollsetPollOnPeriod);
        pending.erase(0, start);
    }
}

void P2PRawHost::_AcceptAndClose()
{
    for (;;) {
        const int accepted = ::accept4(_acceptListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0)
            ::close(accepted);
        else if (errno != EINTR && errno != ECONNABORTED)
            return;
    }
}

void P2PRawHost::_OnFrame(const std::string& frame)
{
    switch (_mode.load()) {
    case Count:
        // The counter runs on after a report: with a target of 100, 250 frames give a line at 100
        // and one at 200.
        if (++_seen % _target == 0)
            P2PHostSay("counted " + std::to_string(_target));
        break;
    case Echo:
        _Write(frame);
        break;
    case PingPong:
        // The command sent the first frame, so a target of 3 means three returns and two resends
        // from here; the last return is reported and not sent again.
        if (++_seen == _target)
            P2PHostSay("pingponged " + std::to_string(_target));
        else
            _Write(frame);
        break;
    default:
        break;
    }
}

bool P2PRawHost::Run(const std::string& command, std::istringstream& words)
{
    int number = 0, bytes = 0;
    if (command == "listen") {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_listener, 1) != 0 ||
            ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        // Can be said before the thread reaches accept, because the kernel already completes
        // connections on a listening socket.
        P2PHostSay("listening " + std::to_string(ntohs(address.sin_port)));
        _reader = std::thread([this] {
            _socket = ::accept(_listener, nullptr, nullptr);
            if (_socket >= 0) {
                sendAtOnce(_socket);
                _Read();
            }
        });
    } else if (command == "acceptclose") {
        _acceptListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(_acceptListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_acceptListener, TCPSocket::kListenBacklog) != 0 ||
            ::getsockname(_acceptListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        _acceptor = std::thread([this] { _AcceptAndClose(); });
        P2PHostSay("acceptclosing " + std::to_string(ntohs(address.sin_port)));
    } else if (command == "connect") {
        words >> number;
        const int made = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(number);
        if (::connect(made, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        sendAtOnce(made);
        // Set before the thread starts, as _Read takes the socket from this member.
        _socket = made;
        _reader = std::thread([this] { _Read(); });
        P2PHostSay("connected");
    } else if (command == "count") {
        words >> number;
        _seen = 0;
        _target = number;
        // Switched last, so that a reader coming from another mode finds the new target and a
        // cleared counter.
        _mode = Count;
        P2PHostSay("counting");
    } else if (command == "spin") {
        _spin = true;
        P2PHostSay("spinning");
    } else if (command == "echo") {
        _mode = Echo;
        P2PHostSay("echoing");
    } else if (command == "flood" || command == "pingpong") {
        words >> number >> bytes;
        const std::string frame = _Frame(bytes);
        if (command == "pingpong") {
            _seen = 0;
            _target = number;
            _mode = PingPong;
            // Only the first frame leaves here; the "pingponged" line comes later from the reader
            // thread, and needs a peer that echoes.
            return _Write(frame);
        }
        for (int i = 0; i < number; ++i)
            if (!_Write(frame))
                return false;
        // Says that the kernel took all frames, not that the peer has read them; the peer's
        // "counted" line tells that.
        P2PHostSay("flooded " + std::to_string(number));
    } else {
        return false;
    }
    return true;
}
