/*
 * Builds what the connection tests stand on: recorders that turn callbacks into strings, handshake
 * frames made by hand, and a fixture that creates identities, a listener and both kinds of far
 * end. The frames use the real message classes and certificates from a test issuer, whose public
 * key the fixture installs, so a proof made here passes the real check. Callbacks arrive on pool
 * threads, so the recorder guards its list with a mutex and tests wait on conditions.
 */
#include "tcpconectiontestsupport.h"

#include "base/ttimestamp.h"
#include "core/p2pmessage.h"
#include "core/p2pwelcomemessage.h"
#include "core/p2pwelcomeresponse.h"
#include "services/p2ppeercertificate.h"
#include "tpeercertificateissuer.h"
#include "twaituntil.h"
#include "xml/txmldoc.h"

const char* const kPeerA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const char* const kPeerB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

namespace {
// Valid for an hour from the corrected clock, the time a certificate is checked against, so it
// cannot run out during a test.
std::string certificateFor(const std::string& peerId)
{
    return TPeerCertificateIssuer::issue(peerId, TTimestamp::correctedNow().getSeconds() + 3600);
}
}

void ConnectionRecorder::OnIncomingMessage(std::shared_ptr<P2PMessage> message)
{
    // Names the peer that the connection attached to the message, not the source written inside
    // it, so tests see whom the connection vouches for.
    add("message " + message->GetServiceId().ToString() + " from " + message->GetConnectionPeerId().ToString());
}

void ConnectionRecorder::OnConnectionAuthenticated(std::shared_ptr<NetworkConnection> connection)
{
    add("authenticated");
}

void ConnectionRecorder::OnConnectionAuthenticationFailed(std::shared_ptr<NetworkConnection> connection, int reason)
{
    add("failed " + std::to_string(reason));
}

// Returns a copy taken under the lock, so callers can walk it while further events come in.
std::vector<std::string> ConnectionRecorder::events()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _events;
}

// Matches the whole string. It locks through events(), so it must not be called with the mutex
// held.
bool ConnectionRecorder::has(const std::string& event)
{
    for (const std::string& e : events())
        if (e == event)
            return true;
    return false;
}

void ConnectionRecorder::add(const std::string& event)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _events.push_back(event);
}

std::string messageText(const std::string& from, const std::string& to, const std::string& service)
{
    P2PMessage message(false);
    message.Source().SetPeerId(P2PPeerId(from));
    message.Destination().SetPeerId(P2PPeerId(to));
    message.SetServiceId(P2PServiceId(service));
    return SocketRecorder::text(message);
}

// Text without a number gives 0, which is no usable key.
int32_t welcomeKey(const std::string& text)
{
    P2PWelcomeMessage welcome;
    TXMLDoc doc("WM");
    doc.parseQuietly(text.c_str(), text.size());
    TSerialXML::fromMessage(welcome, doc, "/");
    return static_cast<int32_t>(std::atol(welcome._av.get().c_str()));
}

// The key is an int32_t, so tests that need one out of range write the XML themselves.
std::string welcomeText(const std::string& peerId, int32_t key)
{
    P2PWelcomeMessage welcome;
    welcome._version = "1.0";
    welcome._peerId = peerId;
    welcome._av = std::to_string(key);
    return SocketRecorder::text(welcome);
}

// The key must be the one from the receiver's welcome. Passing an id other than the one in the
// sender's welcome makes a genuine certificate for the wrong peer.
std::string responseText(const std::string& certifiedId, int32_t key)
{
    const std::string bytes = certificateFor(certifiedId);
    std::string encrypted;
    EXPECT_TRUE(P2PPeerCertificate(bytes.data(), bytes.size()).Encrypt(key, encrypted));
    P2PWelcomeResponse response;
    response._ar = encrypted;
    return SocketRecorder::text(response);
}

void TCPConectionTest::SetUp()
{
    _oldScale = TTimings::scale();
    // Set before anything is created, so that time-outs run at a tenth of their length.
    TTimings::setScale(0.1);
    P2PPeerCertificate::SetPublicKey(TPeerCertificateIssuer::publicKey());
    pool = std::make_shared<ThreadPool>(0, 6);
    pollset = SocketPollset::Create(pool);
}

// The listener closes while the pool can still run its work. The public key and the time scale are
// static and outlive the test, so they are put back for the next one.
void TCPConectionTest::TearDown()
{
    if (listener)
        listener->DestroySocket();
    pool->Stop();
    P2PPeerCertificate::SetPublicKey(TDsaKey());
    TTimings::setScale(_oldScale);
}

std::shared_ptr<P2PMyInfo> TCPConectionTest::identity(const std::string& peerId, bool certified)
{
    auto myInfo = P2PMyInfo::Create(pool, memoryPool);
    myInfo->SetPeerId(P2PPeerId(peerId));
    if (certified) {
        const std::string bytes = certificateFor(peerId);
        EXPECT_TRUE(myInfo->SetPeerCertificate(bytes.data(), bytes.size()));
    }
    _identities.push_back(myInfo);
    return myInfo;
}

uint16_t TCPConectionTest::listen()
{
    // Port 0 lets the system choose a free one, known only after binding. Listening again replaces
    // the listener, and TearDown closes just the last.
    listener = TCPSocket::Create(pool, pollset, 0, "127.0.0.1");
    listener->Add(listenerEvents);
    EXPECT_TRUE(listener->BindAndListen(50));
    return listener->GetLocalPort();
}

// Waits for one accept more than were taken so far, then returns the latest socket. Take each
// before the next client connects: after two accepts in a row, both calls would return the second.
std::shared_ptr<TCPSocket> TCPConectionTest::nextAccepted()
{
    EXPECT_TRUE(waitUntil([&] { return static_cast<size_t>(listenerEvents->count("accepted")) > _acceptedTaken; }));
    ++_acceptedTaken;
    return listenerEvents->lastAccepted();
}

std::shared_ptr<TCPConection> TCPConectionTest::acceptConnection(const std::shared_ptr<P2PMyInfo>& myInfo,
                                                                 std::shared_ptr<ConnectionRecorder>& recorder,
                                                                 const std::shared_ptr<ThreadPool>& handshakePool)
{
    std::shared_ptr<TCPSocket> socket = nextAccepted();
    // Only the connection uses the special pool. The socket keeps the fixture's, so frames are
    // still read while the handshake is paused.
    auto connection = TCPConection::Create(handshakePool ? handshakePool : pool, pollset, myInfo, socket);
    recorder = std::make_shared<ConnectionRecorder>();
    // Added before the start, so that even an immediate failure is recorded.
    connection->Add(recorder);
    connection->_StartConnection();
    return connection;
}

// Only prepares the connection; the caller connects it. A recorder passed in is kept, which lets a
// test supply its own subclass.
std::shared_ptr<TCPConection> TCPConectionTest::outgoing(const std::shared_ptr<P2PMyInfo>& myInfo, uint16_t port,
                                                         const std::string& expected,
                                                         std::shared_ptr<ConnectionRecorder>& recorder)
{
    auto connection = TCPConection::Create(pool, pollset, myInfo, Hostname("127.0.0.1", Hostname::Tcp), Port(port),
                                           P2PPeerId(expected));
    if (!recorder)
        recorder = std::make_shared<ConnectionRecorder>();
    connection->Add(recorder);
    return connection;
}

std::shared_ptr<TCPSocket> TCPConectionTest::rawClient(uint16_t port, std::shared_ptr<SocketRecorder>& recorder)
{
    recorder = std::make_shared<SocketRecorder>();
    auto socket = TCPSocket::Create(pool, pollset, "127.0.0.1", port);
    EXPECT_TRUE(socket->Connect());
    // The recorder goes on before receiving starts, or the first frame could be missed.
    socket->Add(recorder);
    EXPECT_TRUE(socket->StartReceiving());
    return socket;
}

std::shared_ptr<TCPSocket> TCPConectionTest::rawAccepted(std::shared_ptr<SocketRecorder>& recorder)
{
    recorder = std::make_shared<SocketRecorder>();
    std::shared_ptr<TCPSocket> socket = nextAccepted();
    socket->Add(recorder);
    EXPECT_TRUE(socket->StartReceiving());
    return socket;
}

// Returns the text of the nth received frame, counted from 0, or an empty string if it does not
// come in time. Other events are skipped: with "received a", "close", "received b", n = 1 gives
// "b".
std::string TCPConectionTest::frame(const std::shared_ptr<SocketRecorder>& recorder, size_t n)
{
    std::string found;
    waitUntil([&] {
        size_t seen = 0;
        for (const std::string& event : recorder->events())
            if (event.compare(0, 9, "received ") == 0 && seen++ == n) {
                found = event.substr(9);
                return true;
            }
        return false;
    });
    return found;
}
