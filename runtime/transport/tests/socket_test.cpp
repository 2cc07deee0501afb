#include "base/taprinit.h"
#include "base/ttimings.h"
#include "platform/tnamedpipe.h"
#include "transport/ttransportipcsocketrx.h"
#include "transport/ttransportipcsockettx.h"
#include "transport/ttransportsocketrx.h"
#include "transport/ttransportsockettx.h"
#include "tlogcapture.h"
#include "transporttestsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace {
// Runs the peer program and waits for it; its exit status.
int runPeer(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = {ZORBEL_TRANSPORT_PEER};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string typeOf(const std::string& text)
{
    const std::string::size_type at = text.find("Type=\"");
    return at == std::string::npos ? "" : text.substr(at + 6, text.find('"', at + 6) - at - 6);
}

class SocketTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAprInit::ensure();
        TTimings::setScale(0.05);
        ::setenv("ZORBEL_TIME_SCALE", "0.05", 1);
        runtime = makeFolder();
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override
    {
        TTimings::setScale(1.0);
        ::unsetenv("ZORBEL_TIME_SCALE");
        removeTree(runtime);
    }

    std::string runtime;
};

void expectInOrder(KeepingListener& listener, int count, std::size_t padding)
{
    const std::vector<std::string> texts = listener.texts();
    ASSERT_EQ(static_cast<std::size_t>(count), texts.size());
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ("/Msg/" + std::to_string(i), typeOf(texts[i]));
        if (padding > 0) {
            EXPECT_NE(std::string::npos, texts[i].find(std::string(padding, 'x') + "</Pad>")) << i;
        }
    }
}
}

TEST_F(SocketTransportTest, MessagesFromAnotherProcessArriveWholeAndInOrder)
{
    TTransportSocketRx receiver(0, "ADDIN");
    KeepingListener listener;
    receiver.addListener(&listener);
    ASSERT_TRUE(receiver.open());
    ReceiveLoop loop(receiver);
    // Many on one connection, some longer than one read.
    ASSERT_EQ(0, runPeer({"socket", std::to_string(receiver.getPort()), "50", "3000"}));
    ASSERT_TRUE(waitFor([&] { return listener.count() >= 50; }));
    expectInOrder(listener, 50, 3000);
}

TEST_F(SocketTransportTest, TwoMessagesInOneReadAreBothHandedOn)
{
    TTransportSocketRx receiver(0, "T");
    KeepingListener listener;
    receiver.addListener(&listener);
    ASSERT_TRUE(receiver.open());
    ReceiveLoop loop(receiver);
    std::string bytes = "<TMsg Type=\"/Msg/0\"/>";
    bytes.push_back('\0');
    bytes += "<TMsg Type=\"/Msg/1\"/>";
    bytes.push_back('\0');
    {
        RawClient client(receiver.getPort());
        ASSERT_TRUE(client.write(bytes));
    }
    ASSERT_TRUE(waitFor([&] { return listener.count() >= 2; }));
    expectInOrder(listener, 2, 0);
}

TEST_F(SocketTransportTest, AnEmptyOrBrokenConnectionDoesNotStopTheNextMessage)
{
    TTransportSocketRx receiver(0, "T");
    KeepingListener listener;
    receiver.addListener(&listener);
    ASSERT_TRUE(receiver.open());
    ReceiveLoop loop(receiver);
    { RawClient idle(receiver.getPort()); }
    {
        RawClient partial(receiver.getPort());
        partial.write("<TMsg Type=\"/Cut");
    }
    TTransportSocketTx sender("127.0.0.1", receiver.getPort());
    ASSERT_TRUE(sender.open());
    std::unique_ptr<TCommandMsgBase> message(new TCommandMsgBase());
    message->setType("/Msg/0");
    sender.send(std::move(message));
    sender.close();
    ASSERT_TRUE(waitFor([&] { return listener.count() >= 1; }));
    EXPECT_EQ("/Msg/0", typeOf(listener.texts().at(0)));
}

TEST_F(SocketTransportTest, AnIdleConnectionIsDroppedAfterTheReadTimeOut)
{
    TTransportSocketRx receiver(0, "T");
    KeepingListener listener;
    receiver.addListener(&listener);
    ASSERT_TRUE(receiver.open());
    ReceiveLoop loop(receiver);
    RawClient idle(receiver.getPort());
    idle.write("<TMsg");
    // The receiver closes it rather than wait for ever.
    EXPECT_EQ("", idle.readAll(std::chrono::seconds(5)));
    RawClient next(receiver.getPort());
    std::string bytes = "<TMsg Type=\"/Msg/0\"/>";
    bytes.push_back('\0');
    next.write(bytes);
    next.close();
    EXPECT_TRUE(waitFor([&] { return listener.count() == 1; }));
}

TEST_F(SocketTransportTest, ClosingTheSenderTwiceLeavesItUsable)
{
    TTransportSocketRx receiver(0, "T");
    KeepingListener listener;
    receiver.addListener(&listener);
    ASSERT_TRUE(receiver.open());
    ReceiveLoop loop(receiver);
    TTransportSocketTx sender("127.0.0.1", receiver.getPort());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sender.open());
        std::unique_ptr<TCommandMsgBase> message(new TCommandMsgBase());
        message->setType("/Msg/" + std::to_string(i));
        sender.send(std::move(message));
        sender.close();
        sender.close();
    }
    ASSERT_TRUE(waitFor([&] { return listener.count() >= 3; }));
    expectInOrder(listener, 3, 0);
}

TEST_F(SocketTransportTest, PipeAndSocketCarryMessagesFromAnotherProcess)
{
    TTransportIPCSocketRx receiver("tsvraddinread");
    KeepingListener listener;
    receiver.addListener(&listener);
    ReceiveLoop loop(receiver);
    ASSERT_EQ(0, runPeer({"ipc", "tsvraddinread", "10", "2500"}));
    ASSERT_TRUE(waitFor([&] { return listener.count() >= 10; }));
    expectInOrder(listener, 10, 2500);
}

TEST_F(SocketTransportTest, APipeSendWithoutReceiverGivesUpAfterOneRetry)
{
    TLogCapture capture("Zorbel.RT.TRN.IPC.nobody");
    TTransportIPCSocketTx sender("nobody", 0);
    std::unique_ptr<TCommandMsgBase> message(new TCommandMsgBase());
    message->setType("/Msg/0");
    sender.send(std::move(message));
    EXPECT_TRUE(capture.contains("sleeping for 2 seconds and trying again", "DEBUG"));
    EXPECT_TRUE(capture.contains("Unable to connect to pipe, giving up nobody", "WARN"));
}

TEST(IpcPortTest, ThePipeMessageNamesADecimalPort)
{
    struct Case
    {
        const char* text;
        uint16_t port;
    };
    const Case cases[] = {{"9350", 9350}, {"0", 0}, {"abc", 0}, {"", 0}, {"70000", 4464}, {"12x", 12}};
    for (const Case& c : cases)
        EXPECT_EQ(c.port, TTransportIPCSocketRx::parsePort(c.text)) << c.text;
}

TEST_F(SocketTransportTest, PipesLiveInAPrivateFolderOfTheUser)
{
    const std::string path = TNamedPipe::pathOf("tsvrruntimeaddin_write");
    EXPECT_EQ(runtime + "/zorbel/tsvrruntimeaddin_write", path);
    struct stat info{};
    ASSERT_EQ(0, ::stat((runtime + "/zorbel").c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777);
    EXPECT_EQ("", TNamedPipe::pathOf("../escape"));
    EXPECT_EQ("", TNamedPipe::pathOf(""));

    TNamedPipe server;
    ASSERT_TRUE(server.create("probe"));
    TNamedPipe client;
    ASSERT_EQ(TNamedPipe::Opened, client.open("probe"));
    ASSERT_EQ(1, server.waitForClient(1000000));
    ASSERT_TRUE(client.write("42", 2));
    char buffer[8];
    EXPECT_EQ(2, server.read(buffer, sizeof(buffer), 1000000));
    server.disconnect();
    EXPECT_EQ(TNamedPipe::NotFound, TNamedPipe().open("probe"));
}
