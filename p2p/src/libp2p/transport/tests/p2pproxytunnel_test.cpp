/*
 * Tests the CONNECT tunnel through an HTTP proxy at two levels: the static helpers that build the
 * request, check the target and judge the reply, and whole connections made through a proxy on
 * loopback. The connection tests give a peer identity a proxy, call Connect and look at what the
 * proxy received; the text "<WM>" there shows that the peer handshake began. Three of them use an
 * in-process proxy with a fixed answer, which forwards nothing, so their target need not exist.
 * The last one spawns tinyproxy and completes the handshake with a listening peer behind it.
 */
#include "core/p2pmyinfo.h"
#include "tcpconectiontestsupport.h"
#include "transport/p2pproxytunnel.h"
#include "ttempfolder.h"
#include "twaituntil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawnp so that the
// child inherits the test's environment.
extern char** environ;

namespace {
// A loopback listener on a free port, as a raw descriptor.
int listenLoopback(uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address has port 0, which makes bind choose a free port; getsockname below reads
    // back which one, in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    // The caller owns the descriptor and has to close it.
    return fd;
}

// A proxy that reads one request, answers it with the given text and then
// keeps what the client sends next.
class ScriptedProxy
{
public:
    explicit ScriptedProxy(const std::string& answer)
    {
        // The socket listens before the thread starts, so a client can connect as soon as the
        // constructor returns, even if accept has not run yet. The thread copies the answer
        // because it outlives the constructor's argument.
        _listener = listenLoopback(port);
        _thread = std::thread([this, answer] {
            // One client is served and no other is accepted. A negative result is the normal way
            // out when the destructor shuts the listener down before a client came.
            const int client = accept(_listener, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[4096];
            bool answered = false;
            for (;;) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                std::lock_guard<std::mutex> guard(_mutex);
                _received.append(buffer, static_cast<size_t>(got));
                // The request may arrive in pieces, so the blank line that ends it is looked for
                // in everything received so far, not just in the last piece. The flag keeps the
                // answer to one, since the blank line stays in the text.
                if (!answered && _received.find("\r\n\r\n") != std::string::npos) {
                    answered = true;
                    // The request is already stored when the client sees the answer, so a test may
                    // read it once Connect has returned. MSG_NOSIGNAL turns a client that has gone
                    // into an error instead of a SIGPIPE that would end the test program.
                    send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
            }
            close(client);
        });
    }
    ~ScriptedProxy()
    {
        // Shutting down comes first because closing a descriptor alone does not wake a thread
        // blocked in accept on it.
        shutdown(_listener, SHUT_RDWR);
        close(_listener);
        // If a client was accepted, the thread reads until that client's side closes or fails, so
        // the join waits for this too.
        _thread.join();
    }
    std::string received()
    {
        // The thread may be appending at this moment, so the text is copied under the lock and the
        // caller searches its own copy.
        std::lock_guard<std::mutex> guard(_mutex);
        return _received;
    }
    uint16_t port = 0;

private:
    int _listener = -1;
    std::mutex _mutex;
    std::string _received;
    std::thread _thread;
};

class P2PProxyTunnelTest : public TCPConectionTest
{
protected:
    // Makes peer B's connection towards peer A, with the proxy set in B's own info. It is returned
    // unconnected, so a test decides when Connect runs, and the recorder is added before that so
    // that it misses no event of the attempt.
    std::shared_ptr<TCPConection> throughProxy(uint16_t proxyPort, const std::string& host, uint16_t port)
    {
        auto myInfo = identity(kPeerB);
        myInfo->SetProxy(Hostname("127.0.0.1", Hostname::Tcp), Port(proxyPort), 1, "");
        auto connection = TCPConection::Create(pool, pollset, myInfo, Hostname(host, Hostname::Tcp), Port(port),
                                               P2PPeerId(kPeerA));
        connection->Add(events);
        return connection;
    }
    std::shared_ptr<ConnectionRecorder> events = std::make_shared<ConnectionRecorder>();
};
}

TEST(P2PProxyTunnel, RequestTextWithAndWithoutTheHostLine)
{
    // With the flag set the target stands twice, in the CONNECT line and in HOST. An empty extra
    // line must add nothing at all: a blank line in its place would end the header early.
    EXPECT_EQ(P2PProxyTunnel::BuildRequest("peer.example", 4500, true, ""),
              "CONNECT peer.example:4500 HTTP/1.0\r\nHOST: peer.example:4500\r\nUser-agent: Mozilla/4.0\r\n"
              "Proxy-Connection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(P2PProxyTunnel::BuildRequest("10.0.0.7", 80, false, ""),
              "CONNECT 10.0.0.7:80 HTTP/1.0\r\nUser-agent: Mozilla/4.0\r\nProxy-Connection: Keep-Alive\r\n\r\n");
    // The extra line goes between HOST and User-agent and gets its line end from the builder.
    EXPECT_EQ(P2PProxyTunnel::BuildRequest("h", 1, true, "Proxy-Authorization: Basic c2VjcmV0"),
              "CONNECT h:1 HTTP/1.0\r\nHOST: h:1\r\nProxy-Authorization: Basic c2VjcmV0\r\nUser-agent: Mozilla/4.0\r\n"
              "Proxy-Connection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(P2PProxyTunnel::BuildRequest("h", 1, false, "Proxy-Authorization: Basic c2VjcmV0", true)
                  .find("c2VjcmV0"),
              std::string::npos)
        << "the logged form leaves out the extra line's value";
}

TEST(P2PProxyTunnel, OnlyPlainHostsAndRealPortsAreTargets)
{
    struct Case { const char* host; uint32_t port; bool valid; };
    // Ports 1 and 65535 are the outermost valid ones, with 0 and 65536 just outside. The refused
    // hosts hold characters that would change the request's meaning: a line break would start a
    // header of its own, a space would end the target, and a colon would be taken for the start of
    // the port.
    const Case cases[] = {
        {"peer.example", 4500, true}, {"10.0.0.7", 1, true}, {"a-b", 65535, true},
        {"", 80, false}, {"h", 0, false}, {"h", 65536, false}, {"h\r\nX: y", 80, false},
        {"h h", 80, false}, {"h:80", 80, false}, {"h/x", 80, false}, {"[::1]", 80, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(P2PProxyTunnel::IsValidTarget(c.host, c.port), c.valid) << c.host << " " << c.port;
}

TEST(P2PProxyTunnel, OpenOnlyOnA2xxStatusLine)
{
    struct Case { const char* reply; bool open; };
    // The 407 case carries "HTTP/1.0 200" in a later header, so a search through the whole reply
    // would wrongly open the tunnel. "2000" begins with 200 but is no three-digit code, and 204
    // shows that the reason text may be absent.
    const Case cases[] = {
        {"HTTP/1.0 200 Connection established\r\n\r\n", true},
        {"HTTP/1.1 200 Connection established\r\n\r\n", true},
        {"HTTP/1.1 204\r\n\r\n", true},
        {"HTTP/1.0 403 Forbidden\r\n\r\n", false},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nX: HTTP/1.0 200\r\n\r\n", false},
        {"HTTP/2.0 200 OK\r\n\r\n", false},
        {"HTTP/1.0 2000\r\n\r\n", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(P2PProxyTunnel::IsOpenReply(c.reply), c.open) << c.reply;
}

TEST_F(P2PProxyTunnelTest, AnHttp11OkOpensTheTunnelAndTheWelcomeFollows)
{
    ScriptedProxy proxy("HTTP/1.1 200 Connection established\r\n\r\n");
    auto connection = throughProxy(proxy.port, "127.0.0.1", 4500);
    EXPECT_TRUE(connection->Connect());
    // The proxy thread stores the handshake's first bytes some time after Connect has returned,
    // hence the wait.
    EXPECT_TRUE(waitUntil([&] { return proxy.received().find("<WM>") != std::string::npos; }));
    const std::string request = P2PProxyTunnel::BuildRequest("127.0.0.1", 4500, true, "");
    // The comparison starts at offset 0: the request has to be the very first thing sent, ahead of
    // any handshake byte.
    EXPECT_EQ(proxy.received().substr(0, request.size()), request);
}

TEST_F(P2PProxyTunnelTest, AForbiddenAnswerKeepsTheTunnelShut)
{
    ScriptedProxy proxy("HTTP/1.0 403 Forbidden\r\n\r\n");
    auto connection = throughProxy(proxy.port, "127.0.0.1", 4500);
    EXPECT_FALSE(connection->Connect());
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_EQ(proxy.received().find("<WM>"), std::string::npos);
}

TEST_F(P2PProxyTunnelTest, AHostWithALineBreakIsRefusedBeforeAByteIsSent)
{
    // This proxy would agree to any target, so a failing Connect has to come from the check of the
    // host and not from the proxy's answer.
    ScriptedProxy proxy("HTTP/1.0 200 OK\r\n\r\n");
    auto connection = throughProxy(proxy.port, "127.0.0.1\r\nX-Injected: 1", 4500);
    EXPECT_FALSE(connection->Connect());
    // A later connection's request is the first thing the proxy reads.
    auto next = throughProxy(proxy.port, "127.0.0.1", 4501);
    EXPECT_TRUE(next->Connect());
    EXPECT_TRUE(waitUntil([&] { return proxy.received().find("<WM>") != std::string::npos; }));
    // The 23 characters include the space after the port, so a longer port number would not match.
    // As the proxy serves one client, a refused connection that had reached it would have left
    // this one without an answer.
    EXPECT_EQ(proxy.received().compare(0, 23, "CONNECT 127.0.0.1:4501 "), 0);
    EXPECT_EQ(proxy.received().find("Injected"), std::string::npos);
}

TEST_F(P2PProxyTunnelTest, TheHandshakeRunsThroughTinyproxy)
{
    uint16_t proxyPort = 0;
    // Listening for a moment finds a free port; closing the descriptor releases it for tinyproxy
    // to bind.
    close(listenLoopback(proxyPort));
    const std::string folder = makeTempFolder();
    const std::string config = folder + "/tinyproxy.conf";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before tinyproxy starts and reads it.
    std::ofstream(config) << "Port " << proxyPort << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\n"
                          << "LogFile \"" << folder << "/tinyproxy.log\"\nMaxClients 10\n";
    pid_t pid = 0;
    // With -d tinyproxy stays in the foreground, so the pid from the spawn is the proxy itself and
    // can be signalled and waited for below.
    const char* argv[] = {"tinyproxy", "-d", "-c", config.c_str(), nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "tinyproxy", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // The spawn returns before the proxy listens, so the port is tried until a connection
    // succeeds, with a new socket for each try.
    const bool up = waitUntil([&] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(proxyPort);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    });
    // A plain condition instead of an assertion here: an ASSERT would leave the test at once and
    // skip the kill, the wait and the removal of the folder. The failure is reported at the very
    // end.
    if (up) {
        const uint16_t port = listen();
        auto out = throughProxy(proxyPort, "127.0.0.1", port);
        EXPECT_TRUE(out->Connect());
        std::shared_ptr<ConnectionRecorder> inEvents;
        auto in = acceptConnection(identity(kPeerA), inEvents);
        EXPECT_TRUE(waitUntil([&] { return out->IsConnected() && in->IsConnected(); }));
        // A connection reads connected just before it tells its observers.
        EXPECT_TRUE(waitUntil([&] { return events->has("authenticated"); }));
        // Comparing the whole list shows that nothing was reported before the authentication and
        // that it was reported once.
        EXPECT_EQ(events->events(), std::vector<std::string>{"authenticated"});
    }
    kill(pid, SIGTERM);
    // Waiting reaps the child and makes sure it no longer writes its log when the folder is
    // removed.
    waitpid(pid, nullptr, 0);
    removeFolder(folder);
    ASSERT_TRUE(up) << "tinyproxy did not come up";
}
