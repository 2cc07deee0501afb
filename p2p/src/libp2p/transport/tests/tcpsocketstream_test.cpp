/*
 * Checks how TCPSocket cuts a byte stream into frames and writes messages out as bytes. A test
 * writes raw bytes into one end of a RawPair, or sends from a second TCPSocket, and compares the
 * events recorded at the other end. A frame ends at a byte of value 5, which is not part of the
 * text delivered. Log lines serve as the clock: counting the read steps shows when a write has
 * been taken in, so a test can choose where the reads split. Tests with long frames first raise
 * the limit through SetFrameLimit.
 */
#include "core/p2pmessage.h"
#include "tcpsockettestsupport.h"
#include "tlogcapture.h"
#include "twaituntil.h"

namespace {
const char* const kSocketLogger = "Zorbel.P2P.NetworkLayer.Socket";

// Takes a log text that starts with "Read " as one read from the socket. A comparison adds 1 or 0,
// and a text shorter than the prefix does not match.
int readSteps(const TLogCapture& log)
{
    int steps = 0;
    for (const std::string& text : log.texts())
        steps += text.compare(0, 5, "Read ") == 0;
    return steps;
}

std::vector<std::string> received(const std::vector<std::string>& texts)
{
    std::vector<std::string> events;
    for (const std::string& text : texts)
        events.push_back("received " + text);
    return events;
}
}

TEST_F(TCPSocketTest, FramesAreCutAtEveryTerminatorWhateverTheReadsBring)
{
    struct Case { const char* name; std::vector<std::string> writes; std::vector<std::string> frames; };
    // Two kinds of literal need care here. A hex escape takes in the hex digits after it, so
    // "\x05" followed by a b has to be written as two literals. A text holding a NUL is given with
    // its length, because without one the string would end at the NUL.
    const Case cases[] = {
        {"two messages in one read", {"one\x05two\x05"}, {"one", "two"}},
        {"one message split over reads", {"spl", "it", "\x05"}, {"split"}},
        {"an empty frame between two terminators", {"a\x05\x05" "b\x05"}, {"a", "", "b"}},
        {"a message over 1000 bytes", {std::string(1500, 'x'), std::string(700, 'y') + "\x05"},
         {std::string(1500, 'x') + std::string(700, 'y')}},
        {"a frame holding a NUL byte", {std::string("a\0b\x05", 4), std::string(1400, 'x') + std::string("\0<?x\x05", 5)},
         {std::string("a\0b", 3), std::string(1400, 'x') + std::string("\0<?x", 4)}},
        {"the start of a frame after whole ones, ended by the next read", {"one\x05two\x05thr", "ee\x05"},
         {"one", "two", "three"}},
        {"a frame longer than a worker's read buffer", {std::string(70000, 'x'), std::string(70000, 'y') + "\x05"},
         {std::string(70000, 'x') + std::string(70000, 'y')}},
        {"a long frame, then the start of a short one", {std::string(100000, 'z') + "\x05par", "tial\x05"},
         {std::string(100000, 'z'), "partial"}},
        {"a kept start, then whole frames and the start of one longer than the room kept",
         {"one\x05tw", "o\x05six\x05" + std::string(5000, 'w'), "\x05"}, {"one", "two", "six", std::string(5000, 'w')}},
        {"a kept start longer than a quarter of a worker's read buffer",
         {std::string(20000, 'q'), std::string(20000, 'r') + "\x05", "s\x05"},
         {std::string(20000, 'q') + std::string(20000, 'r'), "s"}},
    };
    for (const Case& c : cases) {
        TLogCapture log(kSocketLogger);
        RawPair pair;
        std::shared_ptr<SocketRecorder> recorder;
        auto socket = wrap(pair.server, pair.serverPool, recorder);
        // As after the handshake: frames longer than a read buffer are allowed.
        socket->SetFrameLimit(TCPSocket::kMessageFrameLimit);
        for (const std::string& write : c.writes) {
            // The count is taken before the write and has to grow before the next write, so that
            // the pieces are not merged into one read. Thus "spl", "it" and the terminator arrive
            // in three separate steps and still have to come out as "split".
            const int steps = readSteps(log);
            writeRaw(pair.client, write);
            ASSERT_TRUE(waitUntil([&] { return readSteps(log) > steps; })) << c.name;
        }
        EXPECT_TRUE(waitUntil([&] { return recorder->events().size() >= c.frames.size(); })) << c.name;
        // One more frame shows that nothing was left over or delivered twice.
        writeRaw(pair.client, std::string("end\x05"));
        std::vector<std::string> expected = received(c.frames);
        expected.push_back("received end");
        EXPECT_TRUE(waitUntil([&] { return recorder->events().size() >= expected.size(); })) << c.name;
        EXPECT_EQ(recorder->events(), expected) << c.name;
        socket->DestroySocket();
    }
}

// The start of a frame kept with the socket goes in front of the worker's
// read buffer again: the frames that follow are read many at a time, not
// one a read into the room kept for that start.
TEST_F(TCPSocketTest, AKeptStartOfAFrameLeavesTheNextReadsTheirFullRoom)
{
    TLogCapture log(kSocketLogger);
    RawPair pair;
    std::shared_ptr<SocketRecorder> recorder;
    auto socket = wrap(pair.server, pair.serverPool, recorder);
    socket->SetFrameLimit(TCPSocket::kMessageFrameLimit);
    writeRaw(pair.client, "sta");
    // The three bytes have to be read on their own. If they came in together with the rest, no
    // start of a frame would be kept and the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return readSteps(log) == 1; }));
    std::string many = "rt\x05";
    std::vector<std::string> frames{"start"};
    // The 48 frames of 1000 letters with their terminators, and the 3 bytes that finish "start",
    // make 48 * 1001 + 3 = 48051 bytes.
    for (int i = 0; i < 48; ++i) {
        frames.push_back(std::string(1000, static_cast<char>('a' + i % 26)));
        many += frames.back() + "\x05";
    }
    writeRaw(pair.client, many);
    ASSERT_TRUE(waitUntil([&] { return recorder->events().size() >= frames.size(); }));
    EXPECT_EQ(recorder->events(), received(frames));
    // The 48 KB arrive in a few reads: one per frame would take 48.
    EXPECT_LE(readSteps(log), 1 + 8);
    socket->DestroySocket();
}

TEST_F(TCPSocketTest, ALargeMessageWrittenInPiecesArrivesOnceWithOneTerminator)
{
    TLogCapture log(kSocketLogger);
    // Small buffers on both ends make a text of 3 MB meet a full socket part way, so the rest has
    // to go out in later steps.
    RawPair pair(4096, 4096);
    std::shared_ptr<SocketRecorder> senderEvents;
    std::shared_ptr<SocketRecorder> receiverEvents;
    auto sender = wrap(pair.client, pair.clientPool, senderEvents, false);
    auto receiver = wrap(pair.server, pair.serverPool, receiverEvents);
    receiver->SetFrameLimit(TCPSocket::kMessageFrameLimit);
    std::string large;
    // The numbered lines make a lost, repeated or swapped piece show in the comparison, where a
    // run of one letter would hide a swap.
    for (int i = 0; large.size() < 3 * 1024 * 1024; ++i)
        large += "line " + std::to_string(i) + "\n";
    sender->SendMessage(rawMessage(large));
    sender->SendMessage(rawMessage("after"));

    ASSERT_TRUE(waitUntil([&] { return receiverEvents->events().size() >= 2; }, std::chrono::seconds(60)));
    // Without this the test could pass on a system that took the whole text in a single write, and
    // the resumed write would go untested.
    EXPECT_TRUE(log.contains("When writing data got temporarily busy response")) << "written in one piece";
    EXPECT_EQ(receiverEvents->events(), received({large, "after"}));
    // A message is reported as sent once, however many writes it took, and the second one's report
    // comes after the first one's.
    EXPECT_EQ(senderEvents->events(), (std::vector<std::string>{"sent " + large, "sent after"}));
}

// The room of one text written is used for the next: longer and shorter
// ones in turn, peer messages among them, each arrive whole and alone.
TEST_F(TCPSocketTest, TextsLongAndShortInTurnArriveWhole)
{
    RawPair pair;
    std::shared_ptr<SocketRecorder> senderEvents;
    std::shared_ptr<SocketRecorder> receiverEvents;
    auto sender = wrap(pair.client, pair.clientPool, senderEvents, false);
    auto receiver = wrap(pair.server, pair.serverPool, receiverEvents);
    receiver->SetFrameLimit(TCPSocket::kMessageFrameLimit);
    auto peerMessage = std::make_shared<P2PMessage>(false);
    peerMessage->Source().SetPeerId(P2PPeerId("a"));
    peerMessage->Destination().SetPeerId(P2PPeerId("b"));
    auto element = std::make_shared<P2PMessageElement>();
    element->Set("T", "xyz", 3);
    peerMessage->AddElement(element);
    // The element's bytes xyz appear here in base64, as eHl6. The final newline belongs to the
    // text and has to arrive in the frame too.
    const std::string peerText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MSG><SRC><UserId/><PeerId>a</PeerId>"
                                 "</SRC><DST><UserId/><PeerId>b</PeerId><SID/></DST><R>0</R><ELTS><ELT><NM>T</NM>"
                                 "<CTNT>eHl6</CTNT></ELT></ELTS></MSG>\n";
    std::vector<std::string> texts;
    // A length of 0 stands for the peer message. The other texts repeat a letter chosen by their
    // place in the list: the 5000 at place 0 are 'a', the 10 at place 2 are 'c'. Bytes left over
    // from an earlier, longer text would therefore show in a later one.
    for (size_t length : {size_t{5000}, size_t{0}, size_t{10}, size_t{200000}, size_t{0}, size_t{3},
                          TCPSocket::kKeptTextBytes + 1, size_t{1}}) {
        const bool peer = length == 0;
        texts.push_back(peer ? peerText : std::string(length, static_cast<char>('a' + texts.size())));
        // The conversion gives both branches of the conditional one type, the pointer to the
        // common base.
        sender->SendMessage(peer ? std::shared_ptr<P2PGenericMessage>(peerMessage) : rawMessage(texts.back()));
    }
    ASSERT_TRUE(waitUntil([&] { return receiverEvents->events().size() >= texts.size(); }, std::chrono::seconds(60)));
    EXPECT_EQ(receiverEvents->events(), received(texts));
}

TEST_F(TCPSocketTest, AFrameOverTheLimitClosesTheSocket)
{
    struct Case { size_t limit; size_t frame; bool closes; };
    // The limit counts the bytes before the terminator: a frame of exactly the limit is delivered,
    // and one byte more closes the socket. The last row shows that 200 KB pass under the larger
    // limit.
    const Case cases[] = {
        {TCPSocket::kHandshakeFrameLimit, TCPSocket::kHandshakeFrameLimit, false},
        {TCPSocket::kHandshakeFrameLimit, TCPSocket::kHandshakeFrameLimit + 1, true},
        {TCPSocket::kMessageFrameLimit, 200 * 1024, false},
    };
    for (const Case& c : cases) {
        RawPair pair;
        std::shared_ptr<SocketRecorder> recorder;
        auto socket = wrap(pair.server, pair.serverPool, recorder);
        socket->SetFrameLimit(c.limit);
        writeRaw(pair.client, std::string(c.frame, 'z'));
        // The frame over the limit gets no terminator: its length alone has to close the socket,
        // without waiting for an end that may not come.
        if (!c.closes)
            writeRaw(pair.client, "\x05");
        ASSERT_TRUE(waitUntil([&] { return !recorder->events().empty(); })) << c.frame;
        // A frame over the limit is not delivered, not even in part: the close is the one event
        // recorded.
        EXPECT_EQ(recorder->events(), c.closes ? std::vector<std::string>{"close"}
                                               : received({std::string(c.frame, 'z')}))
            << c.frame;
        EXPECT_EQ(socket->IsActive(), !c.closes);
        socket->DestroySocket();
    }
}

TEST_F(TCPSocketTest, AReadThatFindsNoDataLeavesTheConnectionOpen)
{
    TLogCapture log(kSocketLogger);
    RawPair pair;
    std::shared_ptr<SocketRecorder> recorder;
    auto socket = wrap(pair.server, pair.serverPool, recorder);
    // Nothing has been written yet, so this read comes back empty. It must not be taken for the
    // far end's close, which the later "still here" proves by arriving.
    socket->OnCanRead();  // as a stale report would
    ASSERT_TRUE(waitUntil([&] { return log.contains("Nothing more to read now"); }));
    writeRaw(pair.client, "still here\x05");
    ASSERT_TRUE(waitUntil([&] { return !recorder->events().empty(); }));
    EXPECT_EQ(recorder->events(), received({"still here"}));
    EXPECT_TRUE(socket->IsConnected());
    EXPECT_FALSE(log.contains("Unable to read"));
}

TEST_F(TCPSocketTest, ReadUntilSubstringEndsAtAnEmptyLineOfEitherForm)
{
    struct Case { const char* name; std::string reply; int count; };
    // The count takes in the empty line that ends the reply. The first reply has 37 bytes of
    // status line with its CR LF, 14 of header and 4 of ending, 55 together; the second has 16 + 9
    // + 2 = 27. A count of 0 marks a read that fails.
    const Case cases[] = {
        {"CR LF CR LF", "HTTP/1.0 200 Connection established\r\nProxy-agent: x\r\n\r\n", 55},
        {"LF LF", "HTTP/1.0 200 OK\nServer: y\n\n", 27},
        {"CR CR LF CR LF", "\r\r\n\r\n", 0},
    };
    for (const Case& c : cases) {
        TLogCapture log(kSocketLogger);
        RawPair pair;
        std::shared_ptr<SocketRecorder> recorder;
        // Receiving stays off, so that no worker takes the reply away before ReadUntilSubstring
        // reads it on this thread.
        auto socket = wrap(pair.server, pair.serverPool, recorder, false);
        writeRaw(pair.client, c.reply);
        // The wait is given in microseconds, here 10 seconds.
        ASSERT_TRUE(socket->BlockUntilCanRead(10 * APR_USEC_PER_SEC)) << c.name;
        std::vector<char> out;
        const int count = socket->ReadUntilSubstring(out, 100, 100000, "\r\n\r\n", 4, "\n\n", 2);
        EXPECT_EQ(count, c.count) << c.name;
        if (c.count > 0) {
            EXPECT_EQ(static_cast<int>(c.reply.size()), c.count) << c.name;
            EXPECT_EQ(std::string(out.begin(), out.end()), c.reply) << c.name;
        } else {
            EXPECT_TRUE(log.contains("Problem reading from socket", "ERROR")) << c.name;
        }
        // Holds for the failed read too: giving up on a reply leaves the socket itself connected.
        EXPECT_TRUE(socket->IsConnected()) << c.name;
    }
}
