/*
 * Records what a transport delivers and drives it with raw traffic. One class stores incoming
 * messages under a lock, while another pumps a receiver on its own thread. A plain loopback client
 * sends bytes as given and collects replies against a deadline. Child processes open connections
 * in bulk, tied to the parent by two pipes: one tells them to stop, the other brings back their
 * counts. Small functions create, fill and remove folders.
 */
#include "transporttestsupport.h"

#include "totheruser.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The three lists grow together under one lock, so an index means the same message in each. A
// message that is no TResponse gets status 0 and an empty raw text.
void KeepingListener::onMessage(TCommandMsgBase& message)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _texts.push_back(message.toString());
    auto* response = dynamic_cast<TResponse*>(&message);
    _statuses.push_back(response ? response->getStatus(0) : 0);
    _raw.push_back(response && response->getReplyKind() == TResponse::ReplyText ? response->getText() : "");
}

std::size_t KeepingListener::count()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _texts.size();
}

std::vector<std::string> KeepingListener::texts()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _texts;
}

std::vector<int> KeepingListener::statuses()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _statuses;
}

std::vector<std::string> KeepingListener::rawTexts()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _raw;
}

ReceiveLoop::ReceiveLoop(TTransportRx& receiver) : _receiver(receiver)
{
    _receiver.open();
    _thread = std::thread([this] {
        // A receive that fails while still running pauses 5 ms, so repeated failures do not spin
        // the thread.
        while (_running.load())
            if (!_receiver.receive() && _running.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
}

// The flag is cleared before the interrupt, so a receive that returns finds the loop over. Closing
// waits for the join, when the thread no longer uses the receiver.
ReceiveLoop::~ReceiveLoop()
{
    _running.store(false);
    while (_thread.joinable()) {
        _receiver.interrupt();
        _thread.join();
    }
    _receiver.close();
}

RawClient::RawClient(uint16_t port)
{
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        close();
}

RawClient::~RawClient()
{
    close();
}

bool RawClient::write(const std::string& bytes)
{
    return _fd >= 0 && ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

uint16_t RawClient::localPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (_fd < 0 || ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// False means the deadline passed or the stream ended or failed; only the latter sets _ended.
// Polling in 50 ms slices keeps the deadline checked while the peer is silent.
bool RawClient::receiveSome(std::string& text, std::chrono::steady_clock::time_point end)
{
    while (_fd >= 0 && std::chrono::steady_clock::now() < end) {
        pollfd entry{_fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(_fd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            _ended = true;
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    return false;
}

std::string RawClient::readAll(std::chrono::milliseconds limit)
{
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (receiveSome(text, end)) {
    }
    return text;
}

std::string RawClient::readAnswer(std::chrono::milliseconds limit)
{
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (receiveSome(text, end)) {
        const std::string::size_type head = text.find("\r\n\r\n");
        if (head == std::string::npos)
            continue;
        const std::string::size_type length = text.find("Content-Length: ");
        if (length == std::string::npos || length > head)
            break;
        // The blank line takes 4 bytes and the header name with its space 16. With head at 40 and
        // a length of 5, the answer is complete at 49 bytes.
        if (text.size() >= head + 4 + std::stoul(text.substr(length + 16)))
            break;
    }
    return text;
}

// Ends the sending side first and reads what the peer still sends, since closing with unread data
// can reset the connection.
void RawClient::finish()
{
    if (_fd >= 0 && ::shutdown(_fd, SHUT_WR) == 0)
        readAll();
    close();
}

void RawClient::close()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

std::string rawExchange(uint16_t port, const std::string& bytes)
{
    RawClient client(port);
    client.write(bytes);
    return client.readAll();
}

std::string makeFolder()
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/zorbel-transport-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return made ? made : "";
}

void removeTree(const std::string& folder)
{
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

OtherUsersFlood::OtherUsersFlood(const TOtherUser& user, uint16_t serverPort, int children, int mostEach)
{
    if (::pipe(_stop) != 0 || ::pipe(_made) != 0)
        return;
    for (int i = 0; i < children; ++i)
        _children.push_back(user.start([&] {
            ::close(_stop[1]);
            ::close(_made[0]);
            uint32_t made = 0;
            for (int n = 0; n < mostEach; ++n) {
                // Nothing is ever written to this pipe: the parent closing its write end makes
                // poll report a hang-up. That is why each child first closes its own copy of that
                // end.
                pollfd stop{_stop[0], POLLIN, 0};
                if (::poll(&stop, 1, 0) != 0)
                    break;
                const int fd = TOtherUser::connectFrom("127.0.0.1", 0, serverPort);
                if (fd < 0)
                    continue;
                ++made;
                char buffer[256];
                pollfd entry{fd, POLLIN, 0};
                while (::poll(&entry, 1, 2000) == 1 && ::recv(fd, buffer, sizeof(buffer), 0) > 0) {
                }
                ::close(fd);
            }
            // A write this small is atomic on a pipe, so the counts of several children cannot
            // mix.
            return ::write(_made[1], &made, sizeof(made)) == sizeof(made) ? 0 : 2;
        }));
    ::close(_made[1]);
    _made[1] = -1;
}

uint64_t OtherUsersFlood::stop()
{
    ::close(_stop[1]);
    _stop[1] = -1;
    uint64_t total = 0;
    uint32_t made = 0;
    // Reading ends once every child has closed its write end, which also needs the parent's copy
    // closed in the constructor.
    while (::read(_made[0], &made, sizeof(made)) == sizeof(made))
        total += made;
    for (pid_t child : _children)
        TOtherUser::wait(child);
    _children.clear();
    return total;
}

OtherUsersFlood::~OtherUsersFlood()
{
    if (!_children.empty())
        stop();
    for (int fd : {_stop[0], _stop[1], _made[0], _made[1]})
        if (fd >= 0)
            ::close(fd);
}
