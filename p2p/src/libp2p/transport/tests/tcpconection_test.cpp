/*
 * Runs TCPConection over loopback sockets, with the far end either a second TCPConection or a raw
 * socket whose frames the test writes itself. The handshake is a welcome from each side, then a
 * response holding a certificate encrypted with the key from the receiver's welcome. Recorders
 * turn callbacks into strings such as "authenticated", "failed 1" or "message svc from ...", and
 * the tests compare these in order. A listener must be up before either end connects, and the
 * accepted socket is then picked up by the fixture. Tests about timing hand the connection its own
 * pool and pause it, so that frames pile up before a handshake step sees them.
 */
#include "core/p2pmessage.h"
#include "tcpconectiontestsupport.h"
#include "tlogcapture.h"
#include "twaituntil.h"

namespace {
// Log captures attach by this name, so it has to match the logger the connection writes to.
const char* const kConnectionLogger = "Zorbel.P2P.NetworkLayer.TCPConection";

// Compares for equality, so it suits states in which a connection rests until the far end acts,
// not ones it merely passes through.
bool reaches(const std::shared_ptr<TCPConection>& connection, int state)
{
    return waitUntil([&] { return connection->_GetState() == state; });
}
}

// Plays the accepting end by hand against a real opening connection, up to and including a valid
// proof. It returns without waiting for the authentication, so callers can put frames right behind
// the proof. Null means the connect failed or the connection never answered the welcome. A
// recorder already set in events is kept.
std::shared_ptr<TCPSocket> TCPConectionTest::scriptedAcceptorProves(std::shared_ptr<ConnectionRecorder>& events,
                                                                    std::shared_ptr<TCPConection>& out)
{
    const uint16_t port = listen();
    out = outgoing(identity(kPeerB), port, kPeerA, events);
    if (!out->Connect())
        return nullptr;
    std::shared_ptr<SocketRecorder> heard;
    auto peer = rawAccepted(heard);
    // The proof must use the key from the connection's own welcome; the 77 sent below is the key
    // for the opposite direction.
    const int32_t key = welcomeKey(frame(heard, 0));
    peer->SendMessage(rawMessage(welcomeText(kPeerA, 77)));
    // The connection's second frame is its response, which shows that it has taken the welcome
    // before the proof follows.
    if (frame(heard, 1).empty())
        return nullptr;
    peer->SendMessage(rawMessage(responseText(kPeerA, key)));
    return peer;
}

// Leaves an accepted connection with a welcome and kPreAuthLimit further frames queued and none
// handled. The caller decides when to resume the pool, and must stop it.
bool TCPConectionTest::strangerPilesUp(const std::string& frameText, Stranger& stranger)
{
    const uint16_t port = listen();
    stranger.socket = rawClient(port, stranger.heard);
    stranger.handshakePool = std::make_shared<ThreadPool>(0, 1);
    // Paused before the connection exists, yet its welcome still goes out, as the wait for frame 0
    // below requires: only the handling of incoming frames waits on this pool.
    stranger.handshakePool->SetPaused(true);
    stranger.in = acceptConnection(identity(kPeerA), stranger.events, stranger.handshakePool);
    if (frame(stranger.heard, 0).empty())
        return false;
    stranger.socket->SendMessage(rawMessage(welcomeText(kPeerB, 11)));
    for (size_t i = 0; i < TCPConection::kPreAuthLimit; ++i)
        stranger.socket->SendMessage(rawMessage(frameText));
    // One queued task for each frame, the welcome included: a limit of 16 would give 17.
    return waitUntil([&] { return stranger.handshakePool->queueLength() == TCPConection::kPreAuthLimit + 1; });
}

// Peer B opens and peer A accepts. The port must already be listening, and no other connection may
// be waiting to be accepted, or the accepting end would be built on the wrong socket.
bool TCPConectionTest::authenticatedPair(uint16_t port, std::shared_ptr<TCPConection>& out,
                                         std::shared_ptr<ConnectionRecorder>& outEvents,
                                         std::shared_ptr<TCPConection>& in,
                                         std::shared_ptr<ConnectionRecorder>& inEvents)
{
    out = outgoing(identity(kPeerB), port, kPeerA, outEvents);
    if (!out->Connect())
        return false;
    in = acceptConnection(identity(kPeerA), inEvents);
    // The state turns before the observers are told, so the recorders may still be empty when this
    // returns true.
    return reaches(out, TCPConection::CONNECTION_AUTHENTICATED) && reaches(in, TCPConection::CONNECTION_AUTHENTICATED);
}

TEST_F(TCPConectionTest, BothEndsAuthenticateAndCarryMessagesTaggedWithTheProvenPeer)
{
    const uint16_t port = listen();
    std::shared_ptr<ConnectionRecorder> outEvents, inEvents;
    std::shared_ptr<TCPConection> out, in;
    ASSERT_TRUE(authenticatedPair(port, out, outEvents, in, inEvents));
    EXPECT_TRUE(out->IsConnected());
    EXPECT_TRUE(in->IsConnected());
    EXPECT_EQ(in->GetPeerId(), P2PPeerId(kPeerB)) << "learnt from the welcome";
    EXPECT_TRUE(out->Connect()) << "a connected connection opens no second socket";
    EXPECT_FALSE(in->Connect()) << "an accepted connection never connects";

    auto message = std::make_shared<P2PMessage>(false);
    message->Source().SetPeerId(P2PPeerId(kPeerB));
    message->Destination().SetPeerId(P2PPeerId(kPeerA));
    message->SetServiceId(P2PServiceId("svc"));
    ASSERT_TRUE(out->SendMessage(message));
    ASSERT_TRUE(waitUntil([&] { return inEvents->has("message svc from " + std::string(kPeerB)); }));
    // The status is set on another thread and may lag behind the arrival at the far end, hence the
    // wait.
    EXPECT_TRUE(waitUntil([&] { return message->GetStatus() == P2PMessageStatus::Sent; }));
    // The sender's observer hears of the authentication alone; its own outgoing message is not
    // reported back to it.
    EXPECT_EQ(outEvents->events(), std::vector<std::string>{"authenticated"});
}

TEST_F(TCPConectionTest, AnotherPeerThanExpectedFailsWithReasonZeroAndCloses)
{
    const uint16_t port = listen();
    std::shared_ptr<ConnectionRecorder> outEvents, inEvents;
    // The acceptor proves itself correctly as peer A, but the opener was told to expect another
    // id. That mismatch gives reason 0, whereas a bad proof gives 1.
    auto out = outgoing(identity(kPeerB), port, "cccccccccccccccccccccccccccccccc", outEvents);
    ASSERT_TRUE(out->Connect());
    auto in = acceptConnection(identity(kPeerA), inEvents);
    ASSERT_TRUE(waitUntil([&] { return outEvents->has("failed 0"); }));
    EXPECT_FALSE(out->IsConnected());
    EXPECT_TRUE(waitUntil([&] { return !in->IsConnecting() && !in->IsConnected(); })) << "the other end sees the close";
}

// The connection opens to a scripted acceptor that answers its welcome.
TEST_F(TCPConectionTest, MalformedOrWrongProofsFailWithReasonOne)
{
    struct Case
    {
        const char* name;
        // Runs once the connection's welcome has arrived, so frame 0 is there to take the key
        // from. A failed ASSERT inside a script leaves only the script, not the test.
        std::function<void(TCPSocket&, const std::shared_ptr<SocketRecorder>&)> script;
    };
    const Case cases[] = {
        {"welcome without peer id",
         [](TCPSocket& peer, const std::shared_ptr<SocketRecorder>&) {
             peer.SendMessage(rawMessage("<WM><Version>1.0</Version><AV>5</AV></WM>"));
         }},
        {"response with empty answer",
         [](TCPSocket& peer, const std::shared_ptr<SocketRecorder>& heard) {
             peer.SendMessage(rawMessage(welcomeText(kPeerA, 5)));
             ASSERT_FALSE(frame(heard, 1).empty());
             peer.SendMessage(rawMessage("<WR><AR></AR></WR>"));
         }},
        {"certificate of another peer",
         [](TCPSocket& peer, const std::shared_ptr<SocketRecorder>& heard) {
             peer.SendMessage(rawMessage(welcomeText(kPeerA, 5)));
             ASSERT_FALSE(frame(heard, 1).empty());
             // The key is right and the certificate genuine, but it names peer B while the welcome
             // claimed peer A, so the identity alone is wrong.
             peer.SendMessage(rawMessage(responseText(kPeerB, welcomeKey(frame(heard, 0)))));
         }},
    };
    const uint16_t port = listen();
    // All rounds share one listener, so each must take its accepted socket before the next one
    // connects.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<ConnectionRecorder> events;
        auto out = outgoing(identity(kPeerB), port, kPeerA, events);
        ASSERT_TRUE(out->Connect());
        std::shared_ptr<SocketRecorder> heard;
        auto peer = rawAccepted(heard);
        ASSERT_FALSE(frame(heard, 0).empty());
        c.script(*peer, heard);
        EXPECT_TRUE(waitUntil([&] { return events->has("failed 1"); }));
        EXPECT_FALSE(out->IsConnecting());
        EXPECT_FALSE(out->IsConnected());
        // Waiting for the close event also shows that the failure reached the wire, not just the
        // local state.
        EXPECT_TRUE(waitUntil([&] { return heard->count("close") == 1; }));
    }
}

TEST_F(TCPConectionTest, WithoutOwnCertificateItFailsWithReasonFourAfterItsWelcome)
{
    const uint16_t port = listen();
    std::shared_ptr<ConnectionRecorder> events;
    // Without a certificate the connection can still say who it is, but has nothing to answer a
    // welcome with. The failure therefore comes only after the far end's welcome.
    auto out = outgoing(identity(kPeerB, false), port, kPeerA, events);
    ASSERT_TRUE(out->Connect());
    std::shared_ptr<SocketRecorder> heard;
    auto peer = rawAccepted(heard);
    EXPECT_NE(frame(heard, 0).find(kPeerB), std::string::npos);
    peer->SendMessage(rawMessage(welcomeText(kPeerA, 5)));
    EXPECT_TRUE(waitUntil([&] { return events->has("failed 4"); }));
    EXPECT_TRUE(waitUntil([&] { return heard->count("close") == 1; }));
    // The welcome is the single frame sent; no empty or partial response follows it.
    EXPECT_EQ(heard->count("received"), 1);
}

TEST_F(TCPConectionTest, AStalledHandshakeTimesOutAsFailed)
{
    const uint16_t port = listen();
    std::shared_ptr<ConnectionRecorder> events;
    auto out = outgoing(identity(kPeerB), port, kPeerA, events);
    ASSERT_TRUE(out->Connect());
    std::shared_ptr<SocketRecorder> heard;
    auto peer = rawAccepted(heard);
    EXPECT_TRUE(out->IsConnecting());
    // Dividing by 1000 turns the microsecond timing into milliseconds. Four time-outs plus five
    // seconds leave room for a slow machine: a time-out of 1000000 gives 4000 + 5000 = 9000 ms.
    EXPECT_TRUE(waitUntil([&] { return !out->IsConnecting(); },
                          std::chrono::milliseconds(4 * TTimings::get(TTimings::P2PHandshakeTimeout) / 1000 + 5000)));
    EXPECT_EQ(out->_GetState(), TCPConection::CONNECTION_FAILED);
}

TEST_F(TCPConectionTest, MessagesRightBehindTheResponseArriveInOrderAfterAuthentication)
{
    std::shared_ptr<ConnectionRecorder> events;
    std::shared_ptr<TCPConection> out;
    std::shared_ptr<TCPSocket> peer = scriptedAcceptorProves(events, out);
    ASSERT_TRUE(peer);
    // Sent without waiting for the authentication, so some may be held back during the handshake
    // and others read after it. The order must be the same either way.
    for (const char* service : {"one", "two", "three"})
        peer->SendMessage(rawMessage(messageText(kPeerA, kPeerB, service)));
    const std::string from = std::string(" from ") + kPeerA;
    // One notice and three messages make four events.
    ASSERT_TRUE(waitUntil([&] { return events->events().size() == 4; }));
    EXPECT_EQ(events->events(),
              (std::vector<std::string>{"authenticated", "message one" + from, "message two" + from,
                                        "message three" + from}));
}

// The initiator's messages may follow its proof at once, before the
// acceptor's handshake step has taken the proof: however many they are, none
// is lost and none counts as a frame before authentication.
TEST_F(TCPConectionTest, ABurstRightBehindTheInitiatorsProofArrivesWholeAfterAuthentication)
{
    const uint16_t port = listen();
    std::shared_ptr<SocketRecorder> heard;
    auto initiator = rawClient(port, heard);
    auto handshakePool = std::make_shared<ThreadPool>(0, 1);
    std::shared_ptr<ConnectionRecorder> events;
    auto in = acceptConnection(identity(kPeerA), events, handshakePool);
    const int32_t key = welcomeKey(frame(heard, 0));
    initiator->SendMessage(rawMessage(welcomeText(kPeerB, 11)));
    // The accepting side gets here on the initiator's welcome alone; its own response goes out
    // only after a good proof. The pool has to be running until this point, or the welcome would
    // never be taken.
    ASSERT_TRUE(reaches(in, TCPConection::WELCOME_RESPONSE_SENT));
    // Its handshake step waits while the proof and the burst come in.
    handshakePool->SetPaused(true);
    // Three times the limit for unauthenticated frames, so counting the burst against that limit
    // would fail the handshake. A limit of 16 would make it 48 messages.
    const size_t kBurst = 3 * TCPConection::kPreAuthLimit;
    initiator->SendMessage(rawMessage(responseText(kPeerB, key)));
    std::vector<std::string> expected{"authenticated"};
    for (size_t i = 0; i < kBurst; ++i) {
        initiator->SendMessage(rawMessage(messageText(kPeerB, kPeerA, "m" + std::to_string(i))));
        expected.push_back("message m" + std::to_string(i) + " from " + kPeerB);
    }
    // The extra one is the proof, queued ahead of the burst. Resuming earlier could let the proof
    // be taken before the messages arrive, and the case would not be tested.
    ASSERT_TRUE(waitUntil([&] { return handshakePool->queueLength() >= kBurst + 1; }));
    handshakePool->SetPaused(false);
    ASSERT_TRUE(waitUntil([&] { return events->events().size() >= expected.size(); })) << events->events().size();
    EXPECT_EQ(events->events(), expected);
    EXPECT_TRUE(in->IsConnected());
    // The fixture stops only its own pool, so a test that makes another one stops it itself.
    handshakePool->Stop();
}

namespace {
// While it is told of the authentication, a frame read on another worker
// comes in: one that can arrive between the connection turning
// authenticated and it handing on what came during the handshake.
struct FrameInTheAuthenticatedWindow : ConnectionRecorder
{
    // Feeds the frame in on the notifying thread before the base class records the notice. If the
    // connection handed the frame on at once, "message late" would be recorded ahead of
    // "authenticated", which is what the test looks for.
    void OnConnectionAuthenticated(std::shared_ptr<NetworkConnection> connection) override
    {
        // The callback passes the base type, while the entry point for frames belongs to
        // TCPConection.
        if (auto opened = std::dynamic_pointer_cast<TCPConection>(connection))
            opened->OnSocketMessageReceived(rawMessage(messageText(kPeerA, kPeerB, "late")));
        ConnectionRecorder::OnConnectionAuthenticated(connection);
    }
};
}

TEST_F(TCPConectionTest, AFrameReadWhileAuthenticatingComesAfterTheNoticeAndTheHandshakesFrames)
{
    // Set beforehand because outgoing() creates a plain recorder only when it is given none.
    std::shared_ptr<ConnectionRecorder> events = std::make_shared<FrameInTheAuthenticatedWindow>();
    std::shared_ptr<TCPConection> out;
    std::shared_ptr<TCPSocket> peer = scriptedAcceptorProves(events, out);
    ASSERT_TRUE(peer);
    peer->SendMessage(rawMessage(messageText(kPeerA, kPeerB, "after")));
    const std::string from = std::string(" from ") + kPeerA;
    // Three events are the notice, "late" and "after". Only the place of the notice is fixed; the
    // two messages race.
    ASSERT_TRUE(waitUntil([&] { return events->events().size() == 3; }));
    const std::vector<std::string> seen = events->events();
    EXPECT_EQ(seen.front(), "authenticated");
    // "after" may have been queued during the handshake, ahead of "late".
    EXPECT_TRUE(seen == (std::vector<std::string>{"authenticated", "message late" + from, "message after" + from}) ||
                seen == (std::vector<std::string>{"authenticated", "message after" + from, "message late" + from}))
        << ::testing::PrintToString(seen);
}

TEST_F(TCPConectionTest, AReceivedMessageWithoutDestinationIsDroppedNotHandedOn)
{
    TLogCapture log(kConnectionLogger);
    std::shared_ptr<ConnectionRecorder> events;
    std::shared_ptr<TCPConection> out;
    std::shared_ptr<TCPSocket> peer = scriptedAcceptorProves(events, out);
    ASSERT_TRUE(peer);
    // Neither a destination peer nor a user; the message after it marks the end.
    peer->SendMessage(rawMessage(messageText(kPeerA, "", "bare")));
    peer->SendMessage(rawMessage(messageText(kPeerA, kPeerB, "marker")));
    // Frames are handed on in order, so once the marker is there the message before it has already
    // been dealt with, and a count of two shows that it was not delivered.
    ASSERT_TRUE(waitUntil([&] { return events->events().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return log.contains("not decodable", "ERROR"); })) << log.all();
    EXPECT_EQ(events->events(),
              (std::vector<std::string>{"authenticated", std::string("message marker from ") + kPeerA}));
}

TEST_F(TCPConectionTest, TheAcceptorAnswersNoInitiatorWhoseProofFails)
{
    const uint16_t port = listen();
    std::shared_ptr<SocketRecorder> heard;
    auto initiator = rawClient(port, heard);
    std::shared_ptr<ConnectionRecorder> events;
    auto in = acceptConnection(identity(kPeerA), events);
    initiator->SendMessage(rawMessage(welcomeText(kPeerB, 11)));
    const int32_t key = welcomeKey(frame(heard, 0));
    // Encrypted with the right key but certifying peer A, although the welcome said peer B.
    initiator->SendMessage(rawMessage(responseText(kPeerA, key)));
    EXPECT_TRUE(waitUntil([&] { return events->has("failed 1"); }));
    EXPECT_TRUE(waitUntil([&] { return heard->count("close") == 1; }));
    // An acceptor that answered before checking the proof would show a second frame here, handing
    // its certificate to an unproven peer.
    EXPECT_EQ(heard->count("received"), 1) << "only the acceptor's welcome";
}

// A welcome that can never lead to a proof ends the acceptor's handshake and
// closes the connection at once, not when the handshake times out.
TEST_F(TCPConectionTest, AWelcomeThatCanNeverProveItselfClosesAtOnce)
{
    struct Case
    {
        const char* welcome;
        const char* failure;
    };
    // The first three have a bad peer id: too short, one character too long, and the right length
    // with a character that is not hexadecimal. They fail with reason 1. The rest have a good id
    // but an unusable key: not a number, zero, and 2147483648, one more than an int32_t holds.
    // They fail with reason 4.
    const Case cases[] = {
        {"<WM><Version>1.0</Version><PeerId>zz</PeerId><FDS/><AV>5</AV></WM>", "failed 1"},
        {"<WM><Version>1.0</Version><PeerId>bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb</PeerId><FDS/><AV>5</AV></WM>",
         "failed 1"},
        {"<WM><Version>1.0</Version><PeerId>bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbx</PeerId><FDS/><AV>5</AV></WM>",
         "failed 1"},
        {"<WM><Version>1.0</Version><PeerId>bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb</PeerId><FDS/><AV>x</AV></WM>",
         "failed 4"},
        {"<WM><Version>1.0</Version><PeerId>bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb</PeerId><FDS/><AV>0</AV></WM>",
         "failed 4"},
        {"<WM><Version>1.0</Version><PeerId>bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb</PeerId><FDS/><AV>2147483648</AV></WM>",
         "failed 4"},
    };
    // Well within the handshake's time-out.
    const auto soon = std::chrono::milliseconds(TTimings::get(TTimings::P2PHandshakeTimeout) / 1000 / 3);
    const uint16_t port = listen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.welcome);
        std::shared_ptr<SocketRecorder> heard;
        auto initiator = rawClient(port, heard);
        std::shared_ptr<ConnectionRecorder> events;
        auto in = acceptConnection(identity(kPeerA), events);
        ASSERT_FALSE(frame(heard, 0).empty());
        initiator->SendMessage(rawMessage(c.welcome));
        EXPECT_TRUE(waitUntil([&] { return events->has(c.failure); }, soon)) << testing::PrintToString(events->events());
        EXPECT_TRUE(waitUntil([&] { return heard->count("close") == 1; }, soon));
        EXPECT_FALSE(in->IsConnecting());
    }
}

TEST_F(TCPConectionTest, UndecodableMessagesAreLoggedShortAndEscaped)
{
    TLogCapture log(kConnectionLogger);
    std::shared_ptr<ConnectionRecorder> events;
    std::shared_ptr<TCPConection> out;
    std::shared_ptr<TCPSocket> peer = scriptedAcceptorProves(events, out);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(reaches(out, TCPConection::CONNECTION_AUTHENTICATED));
    // The state turns before the observers hear of it.
    ASSERT_TRUE(waitUntil([&] { return events->has("authenticated"); }));
    // Sent only after the notice, so it is handled as a message and not as a frame of the
    // handshake.
    peer->SendMessage(rawMessage("\x01secret\n" + std::string(100, 'x')));
    ASSERT_TRUE(waitUntil([&] { return log.contains("not decodable", "ERROR"); }));
    // The frame is 1 + 6 + 1 + 100 = 108 bytes. The log shows the first 64: eight for the control
    // byte, the word and the line break, then 56 of the filler. An escaped byte counts once,
    // however long its escape is.
    EXPECT_TRUE(log.contains("(108 bytes) \\x01secret\\n" + std::string(56, 'x'), "ERROR")) << log.all();
    EXPECT_FALSE(log.contains(std::string(57, 'x'))) << "at most 64 bytes";
    EXPECT_EQ(events->events(), std::vector<std::string>{"authenticated"});
}

TEST_F(TCPConectionTest, OnlyIdleAcceptedConnectionsAreDroppedAsExpired)
{
    const uint16_t port = listen();
    std::shared_ptr<ConnectionRecorder> outEvents, inEvents;
    std::shared_ptr<TCPConection> out, in;
    ASSERT_TRUE(authenticatedPair(port, out, outEvents, in, inEvents));
    // APR times are in microseconds, so this lies one second ahead and every connection here was
    // last used before it.
    const int64_t future = apr_time_now() + APR_USEC_PER_SEC;
    // A threshold equal to the last use does not count as expired; the last use must be earlier.
    EXPECT_FALSE(in->DropIfExpired(in->GetLastUsed())) << "not idle past the threshold";
    EXPECT_FALSE(out->DropIfExpired(future)) << "the opening end keeps its connection alive";
    EXPECT_TRUE(in->DropIfExpired(future));
    EXPECT_FALSE(in->IsConnected());
    EXPECT_TRUE(waitUntil([&] { return !out->IsConnected(); }));

    std::shared_ptr<ConnectionRecorder> events;
    // Nothing takes the accepted socket or answers the welcome, so this one stays in its handshake
    // while the same threshold is tried on it.
    auto stalled = outgoing(identity(kPeerB), port, kPeerA, events);
    ASSERT_TRUE(stalled->Connect());
    EXPECT_FALSE(stalled->DropIfExpired(future)) << "a connecting connection is never dropped";
}

TEST_F(TCPConectionTest, MoreThanSixteenFramesBeforeAuthenticationFailTheHandshake)
{
    TLogCapture log(kConnectionLogger);
    Stranger stranger;
    // The welcome and kPreAuthLimit frames are together one more than is allowed. The frames are
    // bad proofs as well, which would also give reason 1, so the log line below is what tells the
    // two failures apart.
    ASSERT_TRUE(strangerPilesUp("<WR><AR>x</AR></WR>", stranger));
    stranger.handshakePool->SetPaused(false);
    EXPECT_TRUE(waitUntil([&] { return stranger.events->has("failed 1"); }));
    // Checked without waiting, which relies on the line being written before the observers hear of
    // the failure.
    EXPECT_TRUE(log.contains("Too many frames before authentication"));
    EXPECT_TRUE(waitUntil([&] { return stranger.heard->count("close") == 1; }));
    stranger.handshakePool->Stop();
}

// Only a proven peer's message keeps a poll thread looking for the next one:
// a stranger's frames, however many, let it sleep.
TEST_F(TCPConectionTest, OnlyAnAuthenticatedPeersMessageMakesThePollLookOn)
{
    // The line comes from the poll loop's logger and not from the connection's. It is written at
    // TRACE, which the capture has to let through.
    TLogCapture log("Zorbel.P2P.NetworkLayer.SocketPollsetBucket");
    const auto looked = [&] { return log.contains("Polling on after a peer's message", "TRACE"); };
    Stranger stranger;
    // These are well-formed messages, so what keeps the poll from looking on is the missing
    // authentication and not their content.
    ASSERT_TRUE(strangerPilesUp(messageText(kPeerB, kPeerA, "svc"), stranger));
    EXPECT_FALSE(looked());
    stranger.handshakePool->SetPaused(false);
    EXPECT_TRUE(waitUntil([&] { return stranger.events->has("failed 1"); }));
    stranger.handshakePool->Stop();
    // Looked for once more after the pool has worked through the pile, as handling the frames must
    // not set it off either.
    EXPECT_FALSE(looked());

    std::shared_ptr<ConnectionRecorder> events;
    std::shared_ptr<TCPConection> out;
    std::shared_ptr<TCPSocket> peer = scriptedAcceptorProves(events, out);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitUntil([&] { return events->has("authenticated"); }));
    EXPECT_FALSE(looked()) << "the handshake's own frames";
    peer->SendMessage(rawMessage(messageText(kPeerA, kPeerB, "svc")));
    ASSERT_TRUE(waitUntil([&] { return events->has("message svc from " + std::string(kPeerA)); }));
    // The line appears only when the poll thread starts its next round, which can be after the
    // message was delivered.
    EXPECT_TRUE(waitUntil(looked)) << "told as the next poll begins";
}

// Behind the welcome, before its proof is taken, a peer that is not yet
// authenticated keeps no more bytes waiting than the limit behind a response.
TEST_F(TCPConectionTest, AFloodBehindTheWelcomePastItsLimitFailsTheHandshake)
{
    TLogCapture log(kConnectionLogger);
    const uint16_t port = listen();
    std::shared_ptr<SocketRecorder> heard;
    auto initiator = rawClient(port, heard);
    auto handshakePool = std::make_shared<ThreadPool>(0, 1);
    std::shared_ptr<ConnectionRecorder> events;
    auto in = acceptConnection(identity(kPeerA), events, handshakePool);
    ASSERT_FALSE(frame(heard, 0).empty());
    initiator->SendMessage(rawMessage(welcomeText(kPeerB, 11)));
    // The welcome has to be taken first, so that the bytes that follow count against the limit
    // behind a response and not as frames before the welcome's answer.
    ASSERT_TRUE(reaches(in, TCPConection::WELCOME_RESPONSE_SENT));
    handshakePool->SetPaused(true);
    // Frames as long as one may be before authentication, one more than fit.
    const std::string filler(TCPSocket::kHandshakeFrameLimit - 1024, 'x');
    // The division rounds down, so one more always exceeds the limit: 100000 bytes with a filler
    // of 30000 gives 3 + 1 = 4 frames, or 120000 bytes.
    const size_t kFlood = TCPConection::kBehindResponseBytes / filler.size() + 1;
    for (size_t i = 0; i < kFlood; ++i)
        initiator->SendMessage(rawMessage(messageText(kPeerB, kPeerA, filler)));
    // The welcome has already left the queue, so unlike in the pile-up helper there is no extra
    // task to count.
    ASSERT_TRUE(waitUntil([&] { return handshakePool->queueLength() >= kFlood; }));
    handshakePool->SetPaused(false);
    EXPECT_TRUE(waitUntil([&] { return events->has("failed 1"); }));
    EXPECT_TRUE(log.contains("Too many frames before authentication"));
    EXPECT_FALSE(in->IsConnected());
    handshakePool->Stop();
}

// A flood of connections to the peer port, each with a malformed welcome,
// costs the log one start and one failure line a period, with their count.
TEST_F(TCPConectionTest, FailedHandshakesOfAFloodAreLoggedOncePerPeriodWithTheirCount)
{
    TLogCapture log(kConnectionLogger);
    const uint16_t port = listen();
    // Shared by all rounds, since each call to identity() issues a certificate and keeps the
    // object in the fixture.
    const std::shared_ptr<P2PMyInfo> me = identity(kPeerA);
    // Makes one whole failed connection and waits for its failure before returning, so the rounds
    // never overlap and their number is exact.
    const auto malformed = [&] {
        std::shared_ptr<SocketRecorder> heard;
        auto initiator = rawClient(port, heard);
        std::shared_ptr<ConnectionRecorder> events;
        auto in = acceptConnection(me, events);
        initiator->SendMessage(rawMessage("<WM><Version>1.0</Version><AV>5</AV></WM>"));
        EXPECT_TRUE(waitUntil([&] { return events->has("failed 1"); }));
        initiator->DestroySocket();
    };
    const auto lines = [&](const std::string& text) {
        std::vector<std::string> found;
        for (const std::string& line : log.texts())
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    };
    // Connections until one is reported: how many that took.
    const auto untilReported = [&] {
        const size_t before = lines("Malformed welcome message").size();
        int made = 0;
        EXPECT_TRUE(waitUntil([&] {
            malformed();
            ++made;
            return lines("Malformed welcome message").size() > before;
        }));
        return made;
    };
    // Any report of earlier tests' connections out of the way.
    untilReported();
    const size_t startsBefore = lines("Starting authentication to PID:").size();
    const size_t failuresBefore = lines("Malformed welcome message").size();

    const double scale = TTimings::scale();
    // Stretches the reporting period a thousandfold against the fixture's 0.1, so that the whole
    // flood falls within one period and not a single line may appear.
    TTimings::setScale(100);
    const int flood = 40;
    for (int i = 0; i < flood; ++i)
        malformed();
    EXPECT_EQ(lines("Starting authentication to PID:").size(), startsBefore);
    EXPECT_EQ(lines("Malformed welcome message").size(), failuresBefore);

    // Back to the short period, so that one soon ends and the next failure reports those held
    // back.
    TTimings::setScale(scale);
    const int after = untilReported();
    const std::vector<std::string> starts = lines("Starting authentication to PID:");
    const std::vector<std::string> failures = lines("Malformed welcome message");
    ASSERT_EQ(failures.size(), failuresBefore + 1);
    // The total covers the silent flood and the connections after it, the reporting one included:
    // with three more it reads 43.
    EXPECT_EQ(failures.back(), "Malformed welcome message (" + std::to_string(flood + after) +
                                   " connections since the last report)");
    // The start lines' own periods run a little ahead of the failures'.
    ASSERT_GT(starts.size(), startsBefore);
    // The start lines may report earlier than the failures, and more than once, but never more
    // often than there were connections after the flood.
    ASSERT_LE(starts.size(), startsBefore + after);
    const std::string first = starts[startsBefore];
    const std::string prefix = "Starting authentication to PID: (";
    ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
    // stoi reads the digits behind the bracket and stops at the first other character. The first
    // start line must cover the 40 of the flood and at least the one that reported it, so 41 or
    // more.
    EXPECT_GE(std::stoi(first.substr(prefix.size())), flood + 1) << first;
}
