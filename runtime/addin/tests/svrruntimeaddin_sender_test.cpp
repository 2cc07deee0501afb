// The server on a TCP receive end of its own, as on the add-in's request
// link, against raw senders: one connection per message.
#include "addinsvrtest.h"

#include "tlogcapture.h"
#include "totheruser.h"
#include "transport/ttransportsocketrx.h"
#include "twaituntil.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace {

// Its answers are kept instead of sent.
class LinkedServer : public TSvrRuntimeAddin
{
public:
    explicit LinkedServer(TTransportSocketRx& receiver) : TSvrRuntimeAddin(&receiver, nullptr) { Initialize(); }
    ~LinkedServer() override { Stop(); }

    void sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _tokens.push_back(response->getValue("/TMsg/TRes/ZorbelToken"));
    }
    std::vector<std::string> tokens()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _tokens;
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _tokens;  // guarded by _mutex
};

std::string loginBytes(const std::string& email, const std::string& password)
{
    std::string bytes = "<TMsg><TReq Type=\"/Login\" Method=\"POST\"><Login><Pwd>" + password + "</Pwd><Email>" + email +
                        "</Email></Login></TReq></TMsg>";
    bytes.push_back('\0');
    return bytes;
}

// Writes the message on a connection of its own and closes it at once;
// only system calls, so it runs in another user's child too.
bool sendAndClose(uint16_t port, const std::string& bytes)
{
    const int fd = TOtherUser::connectFrom("127.0.0.1", 0, port);
    if (fd < 0)
        return false;
    const bool sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return sent;
}

// Writes the message, ends its side and keeps the connection until the
// server has closed, as the add-in's sender does.
bool sendAndHold(uint16_t port, const std::string& bytes)
{
    const int fd = TOtherUser::connectFrom("127.0.0.1", 0, port);
    if (fd < 0)
        return false;
    bool sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()) &&
                ::shutdown(fd, SHUT_WR) == 0;
    char buffer[256];
    pollfd entry{fd, POLLIN, 0};
    while (sent && ::poll(&entry, 1, 20000) == 1 && ::recv(fd, buffer, sizeof(buffer), 0) > 0) {
    }
    ::close(fd);
    return sent;
}

std::string withNul(std::string text)
{
    text.push_back('\0');
    return text;
}

using RawSenders = AddinServerTest;

// The server running on its receive end, and another user to send from.
class AnotherUsersSenders : public AddinServerTest
{
protected:
    void SetUp() override
    {
        AddinServerTest::SetUp();
        if (!other.made())
            GTEST_SKIP() << "no second user for this test: " << other.reason();
        ASSERT_TRUE(receiver.open());
        port = receiver.getPort();
        linked = std::make_unique<LinkedServer>(receiver);
        linked->Start();
    }
    void TearDown() override
    {
        linked.reset();
        AddinServerTest::TearDown();
    }

    TOtherUser other;
    TLogCapture log{"Zorbel.RT.TRN.TCP.rt-addin"};
    TTransportSocketRx receiver{0, "rt-addin"};
    uint16_t port = 0;
    std::unique_ptr<LinkedServer> linked;
};

}

// Senders that closed before the server took their connections are refused
// unread: the system no longer knows who owned them. The one that holds its
// end until the server has closed is answered.
TEST_F(RawSenders, OnlyASenderThatHoldsItsEndIsAnswered)
{
    TTransportSocketRx receiver(0, "rt-addin");
    ASSERT_TRUE(receiver.open());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(sendAndClose(receiver.getPort(), loginBytes(kEmail, "pw"))) << i;
    LinkedServer linked(receiver);
    linked.Start();
    ASSERT_TRUE(sendAndHold(receiver.getPort(), loginBytes(kEmail, "pw")));
    ASSERT_TRUE(waitUntil([&] { return !linked.tokens().empty(); }));
    EXPECT_EQ(linked.tokens(), std::vector<std::string>{session});
}

// Another user's messages written and closed at once get nothing done,
// whatever they ask: a log-in, a handshake, or a session's path that would
// store a contact or show the window.
TEST_F(AnotherUsersSenders, MessagesClosedAtOnceAreNotActedOn)
{
    const std::string base = "/Session/" + session;
    const std::vector<std::string> messages = {
        loginBytes(kEmail, "pw"),
        withNul("<TMsg><TReq Type=\"/Handshake\" Method=\"POST\"/><Async/></TMsg>"),
        withNul("<TMsg><TReq Type=\"" + base + "/Contacts/AddIn\" Method=\"POST\">" +
                contactXml("mallory@example.com", "m1") + "</TReq></TMsg>"),
        withNul("<TMsg><TReq Type=\"" + base + "/ShowUI\" Method=\"POST\"/></TMsg>"),
    };
    const pid_t child = other.start([&] {
        // A connection the server has refused already may fail the write.
        for (int round = 0; round < 10; ++round)
            for (const std::string& bytes : messages)
                sendAndClose(port, bytes);
        return 0;
    });
    EXPECT_EQ(0, TOtherUser::wait(child));
    ASSERT_TRUE(waitUntil([&] { return log.contains("refused", "WARN"); })) << log.all();
    // This user's message comes after every one of them.
    ASSERT_TRUE(sendAndHold(port, loginBytes(kEmail, "pw")));
    ASSERT_TRUE(waitUntil([&] { return !linked->tokens().empty(); }));
    EXPECT_EQ(linked->tokens(), std::vector<std::string>{session});
    EXPECT_TRUE(contactIds().empty());
    EXPECT_TRUE(addinCalls().empty());
}

// Another user's sender that still holds its connection is refused unread;
// this user's message that follows is answered.
TEST_F(AnotherUsersSenders, ASenderThatHoldsItsEndIsRefused)
{
    const std::string bytes = loginBytes(kEmail, "pw");

    int release[2];
    ASSERT_EQ(0, ::pipe(release));
    const pid_t child = other.start([&] {
        ::close(release[1]);
        const int fd = TOtherUser::connectFrom("127.0.0.1", 0, port);
        if (fd < 0 || ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            return 1;
        char done;
        return ::read(release[0], &done, 1) >= 0 ? 0 : 2;
    });
    ::close(release[0]);
    EXPECT_TRUE(waitUntil([&] { return log.contains("refused: not of this user", "WARN"); })) << log.all();
    ::close(release[1]);
    EXPECT_EQ(0, TOtherUser::wait(child));

    ASSERT_TRUE(sendAndHold(port, bytes));
    ASSERT_TRUE(waitUntil([&] { return !linked->tokens().empty(); }));
    EXPECT_EQ(linked->tokens(), std::vector<std::string>{session});
}

// A burst of 100,000 NULs on the request link, on one connection or spread
// over many, costs at most 100 KB of log at any level, and the message that
// follows it is still answered.
TEST_F(RawSenders, ABurstOfNulsCostsLittleLogAndTheNextMessageIsAnswered)
{
    const struct
    {
        log4cxx::LevelPtr level;
        int connections;
    } cases[] = {
        {log4cxx::Level::getTrace(), 1},
        {log4cxx::Level::getDebug(), 1},
        {log4cxx::Level::getInfo(), 1},
        {log4cxx::Level::getWarn(), 1},
        {log4cxx::Level::getTrace(), 1000},
    };
    const int kNuls = 100000;
    for (const auto& row : cases) {
        const std::string name = row.level->toString() + ", " + std::to_string(row.connections) + " connection(s)";
        TLogCapture log("", row.level);
        TTransportSocketRx receiver(0, "rt-addin");
        ASSERT_TRUE(receiver.open());
        LinkedServer linked(receiver);
        linked.Start();
        const std::string nuls(kNuls / row.connections, '\0');
        for (int i = 0; i < row.connections; ++i)
            ASSERT_TRUE(sendAndHold(receiver.getPort(), nuls)) << name;
        ASSERT_TRUE(sendAndHold(receiver.getPort(), loginBytes(kEmail, "pw"))) << name;
        ASSERT_TRUE(waitUntil([&] { return !linked.tokens().empty(); })) << name;
        EXPECT_EQ(linked.tokens(), std::vector<std::string>{session}) << name;
        EXPECT_LE(log.bytes(), 100u * 1024) << name << ": " << log.lines().size() << " lines";
        EXPECT_TRUE(log.contains("message dropped: empty", "WARN")) << name;
    }
}
