#pragma once
#include "core/networkconnectioncallbackinterface.h"
#include "core/p2pmyinfo.h"
#include "tcpsockettestsupport.h"
#include "transport/tcpconection.h"

#include <mutex>
#include <string>
#include <vector>

extern const char* const kPeerA;
extern const char* const kPeerB;

// What a connection told its observer: "authenticated", "failed <reason>",
// "message <service id> from <connection's peer>".
struct ConnectionRecorder : NetworkConnectionCallbackInterface
{
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override;
    void OnConnectionAuthenticated(std::shared_ptr<NetworkConnection> connection) override;
    void OnConnectionAuthenticationFailed(std::shared_ptr<NetworkConnection> connection, int reason) override;
    std::vector<std::string> events();
    bool has(const std::string& event);

private:
    void add(const std::string& event);
    std::mutex _mutex;
    std::vector<std::string> _events;
};

// The "MSG" text of a message between the two test peers on the service.
std::string messageText(const std::string& from, const std::string& to, const std::string& service);
// The "AV" of a welcome text.
int32_t welcomeKey(const std::string& text);
std::string welcomeText(const std::string& peerId, int32_t key);
// A "WR" holding a certificate for certifiedId encrypted under key.
std::string responseText(const std::string& certifiedId, int32_t key);

// Loopback connections at a tenth of the time, with the test authority's key.
class TCPConectionTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An identity with a certificate for its own id unless told otherwise.
    std::shared_ptr<P2PMyInfo> identity(const std::string& peerId, bool certified = true);
    // A listening socket; its accepted sockets appear in listenerEvents.
    uint16_t listen();
    std::shared_ptr<TCPSocket> nextAccepted();
    // An incoming connection around the next accepted socket, handshake
    // started; its handshake steps run on handshakePool when one is given.
    std::shared_ptr<TCPConection> acceptConnection(const std::shared_ptr<P2PMyInfo>& myInfo,
                                                   std::shared_ptr<ConnectionRecorder>& recorder,
                                                   const std::shared_ptr<ThreadPool>& handshakePool = nullptr);
    // An outgoing connection observed by recorder (a new one when empty).
    std::shared_ptr<TCPConection> outgoing(const std::shared_ptr<P2PMyInfo>& myInfo, uint16_t port,
                                           const std::string& expected,
                                           std::shared_ptr<ConnectionRecorder>& recorder);
    // A raw socket to the port, receiving into recorder.
    std::shared_ptr<TCPSocket> rawClient(uint16_t port, std::shared_ptr<SocketRecorder>& recorder);
    std::shared_ptr<TCPSocket> rawAccepted(std::shared_ptr<SocketRecorder>& recorder);
    // An outgoing connection to a raw acceptor that answers its welcome and
    // sends a valid response; the acceptor's socket, empty when that failed.
    // An events recorder given keeps observing.
    std::shared_ptr<TCPSocket> scriptedAcceptorProves(std::shared_ptr<ConnectionRecorder>& events,
                                                      std::shared_ptr<TCPConection>& out);
    // A client that never proves who it is, and the connection that accepted it.
    struct Stranger
    {
        std::shared_ptr<TCPSocket> socket;
        std::shared_ptr<SocketRecorder> heard;
        std::shared_ptr<ThreadPool> handshakePool;  // paused till the test lets it go
        std::shared_ptr<ConnectionRecorder> events;
        std::shared_ptr<TCPConection> in;
    };
    // The stranger's welcome and the limit's worth of frames of frameText,
    // all read while the accepted connection's handshake steps wait on a
    // paused pool of their own; false when they were not.
    bool strangerPilesUp(const std::string& frameText, Stranger& stranger);
    // B opens to A listening on port; both reach the authenticated state.
    bool authenticatedPair(uint16_t port, std::shared_ptr<TCPConection>& out,
                           std::shared_ptr<ConnectionRecorder>& outEvents, std::shared_ptr<TCPConection>& in,
                           std::shared_ptr<ConnectionRecorder>& inEvents);
    // The text of the n-th frame a raw socket received, waiting for it; "" when none came.
    static std::string frame(const std::shared_ptr<SocketRecorder>& recorder, size_t n);

    double _oldScale = 1;
    std::shared_ptr<ThreadPool> pool;
    std::shared_ptr<SocketPollset> pollset;
    std::shared_ptr<MemoryPool> memoryPool = std::make_shared<MemoryPool>();
    std::shared_ptr<TCPSocket> listener;
    std::shared_ptr<SocketRecorder> listenerEvents = std::make_shared<SocketRecorder>();
    size_t _acceptedTaken = 0;
    std::vector<std::shared_ptr<P2PMyInfo>> _identities;
};
