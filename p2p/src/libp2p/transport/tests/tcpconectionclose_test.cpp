// Closes that cross an accepted connection's start: whatever closes its
// socket and whenever, the socket ends watched for reading or closed, its
// descriptor goes, and no line calls it a bug.
#include "tcpconectiontestsupport.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {
const char* const kSocketLogger = "Zorbel.P2P.NetworkLayer.Socket";
const std::string kBug = "this indicates a bug";

// This process's TCP sockets bound to the local port, listening ones aside,
// by state ("01" established, "08" close-wait, ...): read from the kernel's
// table, for the descriptors this process holds.
std::multiset<std::string> socketsOnPort(uint16_t port)
{
    std::set<std::string> inodes;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            char target[64] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
            const std::string text(target, length > 0 ? static_cast<size_t>(length) : 0);
            if (text.compare(0, 8, "socket:[") == 0)
                inodes.insert(text.substr(8, text.size() - 9));
        }
        ::closedir(fds);
    }
    std::multiset<std::string> states;
    char local[16];
    std::snprintf(local, sizeof local, ":%04X", port);
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, from, to, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state != "0A" && from.size() > 5 && from.compare(from.size() - 5, 5, local) == 0 &&
                inodes.count(inode) != 0)
                states.insert(state);
        }
    }
    return states;
}

// A plain client with a receive window too small for what it is sent, and
// which never reads.
class DeafClient
{
public:
    explicit DeafClient(uint16_t port) : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int small = 2048;
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~DeafClient() { close(); }
    DeafClient(const DeafClient&) = delete;
    DeafClient& operator=(const DeafClient&) = delete;

    bool connected() const { return _connected; }
    bool gotBytes() const
    {
        int waiting = 0;
        return ::ioctl(_fd, FIONREAD, &waiting) == 0 && waiting > 0;
    }
    // Its close resets the connection: it leaves bytes unread.
    void close()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }

private:
    int _fd;
    bool _connected = false;
};
}

// The accepted socket is busy on another thread (a blocking write to a
// far end that reads nothing) when its connection starts, and that thread
// closes it while the connection waits to have it watched: the write gives
// up, or the far end resets. The close is no bug, and it leaves nothing.
TEST_F(TCPConectionTest, AnAcceptedSocketClosedWhileItsConnectionStartsLeavesNothingBehind)
{
    for (const bool farEndResets : {false, true}) {
        SCOPED_TRACE(farEndResets ? "the far end resets" : "the write gives up");
        TLogCapture log(kSocketLogger);
        const uint16_t port = listen();
        DeafClient client(port);
        ASSERT_TRUE(client.connected());
        const std::shared_ptr<TCPSocket> socket = nextAccepted();
        const std::string bytes(8 * 1024 * 1024, 'x');
        std::thread writer([&] { EXPECT_FALSE(socket->BlockingWrite(bytes.data(), bytes.size())); });
        // The writer holds the socket from its first bytes until it gives up.
        ASSERT_TRUE(waitUntil([&] { return client.gotBytes(); }));
        auto connection = TCPConection::Create(pool, pollset, identity(kPeerA), socket);
        std::thread resetter([&] {
            if (farEndResets &&
                waitUntil([&] { return connection->_GetState() >= TCPConection::WELCOME_MESSAGE_SENT; }))
                client.close();
        });
        connection->_StartConnection();
        writer.join();
        resetter.join();

        EXPECT_FALSE(socket->IsActive());
        EXPECT_FALSE(connection->IsConnecting());
        EXPECT_TRUE(waitUntil([&] { return socketsOnPort(port).empty(); })) << socketsOnPort(port).size();
        EXPECT_FALSE(log.contains(kBug)) << log.all();
        listener->DestroySocket();
    }
}

// A use after its close is still the bug it always was.
TEST_F(TCPConectionTest, ASocketWatchedAfterItsOwnersCloseIsABug)
{
    TLogCapture log(kSocketLogger);
    const uint16_t port = listen();
    DeafClient client(port);
    const std::shared_ptr<TCPSocket> socket = nextAccepted();
    socket->DestroySocket();
    EXPECT_FALSE(socket->StartReceivingIfOpen());
    EXPECT_FALSE(log.contains(kBug));
    EXPECT_FALSE(socket->StartReceiving());
    EXPECT_TRUE(log.contains("Empty APRSocket in StartReceiving, this indicates a bug", "ERROR")) << log.all();
}

// A far end that goes during the handshake, before or after its own
// welcome, or in the middle of it: its connection's socket is closed here
// within moments, no socket of the port left in CLOSE-WAIT.
TEST_F(TCPConectionTest, AFarEndThatGoesDuringTheHandshakeLeavesNoSocketBehind)
{
    const struct
    {
        const char* name;
        std::string said;
    } cases[] = {
        {"silent", ""},
        {"its welcome", welcomeText(kPeerB, 11) + "\x05"},
        {"half a welcome", welcomeText(kPeerB, 11).substr(0, 20)},
    };
    const uint16_t port = listen();
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::shared_ptr<SocketRecorder> heard;
        auto client = rawClient(port, heard);
        std::shared_ptr<ConnectionRecorder> events;
        auto in = acceptConnection(identity(kPeerA), events);
        ASSERT_FALSE(frame(heard, 0).empty()) << "the port's welcome";
        if (!each.said.empty()) {
            ASSERT_TRUE(client->BlockingWrite(each.said.data(), static_cast<unsigned>(each.said.size())));
        }
        ASSERT_TRUE(waitUntil([&] { return !socketsOnPort(port).empty(); }));
        client->DestroySocket();
        EXPECT_TRUE(waitUntil([&] { return socketsOnPort(port).empty(); }))
            << socketsOnPort(port).count("08") << " in CLOSE-WAIT";
        EXPECT_FALSE(in->IsConnecting());
    }
}
