// The server on a TCP receive end of its own, as on the add-in's request
// link, against raw senders: one connection per message, written and closed.
#include "addinsvrtest.h"

#include "tlogcapture.h"
#include "totheruser.h"
#include "transport/ttransportsocketrx.h"
#include "twaituntil.h"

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

using RawSenders = AddinServerTest;

}

// The senders have all closed before the server takes their connections:
// the system no longer knows who owned them, and each is heard.
TEST_F(RawSenders, AMessageWrittenAndClosedAtOnceIsAnswered)
{
    TTransportSocketRx receiver(0, "rt-addin");
    ASSERT_TRUE(receiver.open());
    const int count = 5;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(sendAndClose(receiver.getPort(), loginBytes(kEmail, "pw"))) << i;
    LinkedServer linked(receiver);
    linked.Start();
    ASSERT_TRUE(waitUntil([&] { return linked.tokens().size() >= count; })) << linked.tokens().size();
    for (const std::string& token : linked.tokens())
        EXPECT_EQ(token, session);
}

// Another user's sender that still holds its connection is refused unread;
// this user's message that follows is answered.
TEST_F(RawSenders, AnotherUsersSenderIsRefused)
{
    TOtherUser other;
    if (!other.made())
        GTEST_SKIP() << "no second user for this test: " << other.reason();
    TLogCapture log("Zorbel.RT.TRN.TCP.rt-addin");
    TTransportSocketRx receiver(0, "rt-addin");
    ASSERT_TRUE(receiver.open());
    LinkedServer linked(receiver);
    linked.Start();
    const uint16_t port = receiver.getPort();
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

    ASSERT_TRUE(sendAndClose(port, bytes));
    ASSERT_TRUE(waitUntil([&] { return !linked.tokens().empty(); }));
    EXPECT_EQ(linked.tokens(), std::vector<std::string>{session});
}
