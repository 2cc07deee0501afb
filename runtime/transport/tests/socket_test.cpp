#include "base/taprinit.h"
#include "base/tstoprequest.h"
#include "base/ttimings.h"
#include "command/txmlinterface.h"
#include "platform/tnamedpipe.h"
#include "transport/tlinkreader.h"
#include "transport/ttransportipcsocketrx.h"
#include "transport/ttransportipcsockettx.h"
#include "transport/ttransportsocketrx.h"
#include "transport/ttransportsockettx.h"
#include "tlogcapture.h"
#include "totheruser.h"
#include "transporttestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace {
// Runs the peer program (under the given prefix, such as another user's
// runuser) and waits for it; its exit status.
int runPeer(const std::vector<std::string>& arguments, const std::vector<std::string>& prefix = {},
            const std::string& program = ZORBEL_TRANSPORT_PEER, char* const* environment = environ)
{
    std::vector<std::string> words = prefix;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environment) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A copy of the peer program that another user can run: the build folder
// may sit inside a private one. So may the sanitizers' suppression files its
// options name, without which a sanitized peer does not start: they are
// copied beside it, and its environment names the copies.
class PeerCopyForOthers
{
public:
    PeerCopyForOthers()
    {
        char folder[] = "/tmp/zorbel-peer-XXXXXX";
        if (!::mkdtemp(folder))
            return;
        _folder = folder;
        if (::chmod(folder, 0755) != 0 || !copyForOthers(ZORBEL_TRANSPORT_PEER, "peer"))
            return;
        for (char** entry = environ; *entry; ++entry)
            _environment.push_back(withCopiedSuppressions(*entry));
        for (std::string& entry : _environment)
            _pointers.push_back(&entry[0]);
        _pointers.push_back(nullptr);
        _path = _folder + "/peer";
    }
    ~PeerCopyForOthers()
    {
        for (const std::string& name : _copies)
            ::unlink((_folder + "/" + name).c_str());
        if (!_folder.empty())
            ::rmdir(_folder.c_str());
    }
    const std::string& path() const { return _path; }
    char* const* environment() const { return _pointers.data(); }

private:
    bool copyForOthers(const std::string& from, const std::string& name)
    {
        const std::string to = _folder + "/" + name;
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        _copies.push_back(name);
        out << in.rdbuf();
        out.close();
        return in && out && ::chmod(to.c_str(), 0755) == 0;
    }
    // "TSAN_OPTIONS=...:suppressions=/x/tsan.supp:..." names a copy instead.
    std::string withCopiedSuppressions(const std::string& entry)
    {
        const std::string key = "suppressions=";
        const size_t equals = entry.find('=');
        const size_t at = entry.find(key, equals);
        if (equals == std::string::npos || equals < 8 || entry.compare(equals - 8, 8, "_OPTIONS") != 0 ||
            at == std::string::npos)
            return entry;
        const size_t begin = at + key.size();
        const size_t end = std::min(entry.find(':', begin), entry.size());
        const std::string name = "suppressions" + std::to_string(_copies.size());
        if (!copyForOthers(entry.substr(begin, end - begin), name))
            return entry;
        return entry.substr(0, begin) + _folder + "/" + name + entry.substr(end);
    }

    std::string _folder;
    std::string _path;                     // empty when no copy could be made
    std::vector<std::string> _copies;      // names in _folder, removed at the end
    std::vector<std::string> _environment; // environ, suppression paths replaced
    std::vector<char*> _pointers;          // into _environment, null-terminated
};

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

namespace {
std::string envelope(int i)
{
    std::string bytes = "<TMsg Type=\"/Msg/" + std::to_string(i) + "\"/>";
    bytes.push_back('\0');
    return bytes;
}
}

// However many messages one read brings, no more than the cap wait for the
// delivering thread; the rest are taken from the connection as room comes,
// though its sender writes nothing more, each its text and NUL alone.
TEST_F(SocketTransportTest, TheQueueCapHoldsWithinOneRead)
{
    auto listener = std::make_shared<TSocket>("127.0.0.1", 0);
    ASSERT_TRUE(listener->bindAndListen(8));
    ASSERT_TRUE(listener->setTimeout(0));
    const TLoggerPtr logger = getLogger("Zorbel.Test.LinkReader");
    TLinkJunk junk(logger);
    TLinkReader reader(listener, logger, junk);
    ASSERT_TRUE(reader.start());
    const int count = 100;
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += envelope(i);
    RawClient client(listener->boundPort());
    ASSERT_TRUE(client.write(bytes));
    ASSERT_TRUE(waitUntil([&] { return reader.waiting() >= TLinkReader::MaxQueued; }));
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(waitUntil([&] { return reader.waiting() > 0; })) << i;
        EXPECT_LE(reader.waiting(), TLinkReader::MaxQueued) << i;
        std::string message;
        ASSERT_EQ(TLinkReader::Next::Message, reader.next(message));
        EXPECT_EQ(envelope(i), message);
    }
    reader.stop();
}

// Junk of every kind reaches no listener and, however much of it comes,
// costs one warning a period; no parser warns of it.
TEST_F(SocketTransportTest, JunkReachesNoListenerAndCostsOneLineAPeriod)
{
    // One period for the whole test, however slow the machine.
    TTimings::setScale(100);
    TLogCapture capture("");
    TTransportSocketRx receiver(0, "T");
    KeepingListener listener;
    receiver.addListener(&listener);
    ASSERT_TRUE(receiver.open());
    ReceiveLoop loop(receiver);
    const std::string nul(1, '\0');
    const std::string junk[] = {nul, " \r\n\t" + nul, "not xml" + nul, "\xEF\xBB\xBF" + nul,
                                "\xEF\xBB\xBFx" + nul, "<unclosed" + nul, "<a/>" + nul, "<TMsg>" + nul};
    // Each kind on a connection of its own, then all of them many times on
    // one, an envelope after each.
    int sent = 0;
    for (const std::string& bytes : junk) {
        RawClient client(receiver.getPort());
        ASSERT_TRUE(client.write(bytes + envelope(sent++)));
        client.finish();
    }
    std::string burst;
    for (int round = 0; round < 100; ++round)
        for (const std::string& bytes : junk)
            burst += bytes;
    burst += envelope(sent++);
    {
        RawClient client(receiver.getPort());
        ASSERT_TRUE(client.write(burst));
        client.finish();
    }
    ASSERT_TRUE(waitUntil([&] { return listener.count() >= static_cast<std::size_t>(sent); }));
    expectInOrder(listener, sent, 0);
    std::size_t lines = 0;
    for (const TLogCapture::Line& line : capture.lines()) {
        EXPECT_EQ(std::string::npos, line.text.find("error reading from buffer")) << line.text;
        if (line.text.find("message dropped") != std::string::npos) {
            ++lines;
            EXPECT_EQ("message dropped: empty, its first bytes \"\\x00\" (1 message dropped since the last report)",
                      line.text);
        }
    }
    EXPECT_EQ(1u, lines) << capture.all();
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
    ASSERT_TRUE(waitUntil([&] { return listener.count() >= 50; }));
    expectInOrder(listener, 50, 3000);
}

TEST_F(SocketTransportTest, AConnectionOfAnotherUserIsRefusedUnread)
{
    const char* runuser = "/usr/sbin/runuser";
    if (::geteuid() != 0 || ::access(runuser, X_OK) != 0)
        GTEST_SKIP() << "needs root and runuser to send as another user";
    TLogCapture capture("Zorbel.RT.TRN.TCP.T");
    TTransportSocketRx receiver(0, "T");
    KeepingListener listener;
    receiver.addListener(&listener);
    ASSERT_TRUE(receiver.open());
    ReceiveLoop loop(receiver);
    // The other user's sender holds its end until the receiver has closed
    // it, so its owner is there to be seen.
    PeerCopyForOthers peer;
    ASSERT_FALSE(peer.path().empty());
    ASSERT_EQ(0, runPeer({"socket", std::to_string(receiver.getPort()), "1", "0"}, {runuser, "-u", "nobody", "--"},
                         peer.path(), peer.environment()));
    EXPECT_TRUE(capture.contains("refused: not of this user", "WARN"));
    EXPECT_TRUE(capture.contains("connection from 127.0.0.1:", "WARN"));
    // The receiver takes one connection after the other: once this user's
    // message is in, the other's has been dealt with.
    ASSERT_EQ(0, runPeer({"socket", std::to_string(receiver.getPort()), "1", "0"}));
    ASSERT_TRUE(waitUntil([&] { return listener.count() >= 1; }));
    expectInOrder(listener, 1, 0);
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
        client.finish();
    }
    ASSERT_TRUE(waitUntil([&] { return listener.count() >= 2; }));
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
    ASSERT_TRUE(waitUntil([&] { return listener.count() >= 1; }));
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
    next.finish();
    EXPECT_TRUE(waitUntil([&] { return listener.count() == 1; }));
}

// Stalled senders of this user hold up nobody: the next message is handed
// on while they are still waited for, within a deadline below the add-in's
// time-out for the answer.
TEST_F(SocketTransportTest, StalledSendersHoldUpNoOtherMessage)
{
    EXPECT_LT(TTimings::unscaled(TTimings::MessageReadTimeout), TTimings::unscaled(TTimings::AddinTransactionTimeout));
    // Their deadline stays far off, however slow the machine.
    TTimings::setScale(20);
    TTransportSocketRx receiver(0, "T");
    KeepingListener listener;
    receiver.addListener(&listener);
    ASSERT_TRUE(receiver.open());
    ReceiveLoop loop(receiver);
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 3; ++i) {
        stalled.push_back(std::make_unique<RawClient>(receiver.getPort()));
        ASSERT_TRUE(stalled.back()->write("<TMsg Type=\"/Stalled"));
    }
    for (int i = 0; i < 3; ++i) {
        RawClient next(receiver.getPort());
        std::string bytes = "<TMsg Type=\"/Msg/" + std::to_string(i) + "\"/>";
        bytes.push_back('\0');
        ASSERT_TRUE(next.write(bytes));
        next.finish();
    }
    ASSERT_TRUE(waitUntil([&] { return listener.count() >= 3; }));
    expectInOrder(listener, 3, 0);
    for (auto& client : stalled) {
        client->readAll(std::chrono::milliseconds(100));
        EXPECT_FALSE(client->ended());
    }
}

// A sender that has closed its end before the receiver takes it is heard
// no more than another user's: whose it was can no longer be told. Each
// refusal is counted, the line written once a period.
TEST_F(SocketTransportTest, ASenderThatClosedFirstIsRefusedUnread)
{
    TTimings::setScale(1);
    TLogCapture capture("Zorbel.RT.TRN.TCP.T");
    TTransportSocketRx receiver(0, "T");
    KeepingListener listener;
    receiver.addListener(&listener);
    ASSERT_TRUE(receiver.open());
    // Written and closed while the connections still wait to be taken.
    for (int i = 0; i < 5; ++i) {
        RawClient early(receiver.getPort());
        std::string bytes = "<TMsg Type=\"/Early/" + std::to_string(i) + "\"/>";
        bytes.push_back('\0');
        ASSERT_TRUE(early.write(bytes));
    }
    ReceiveLoop loop(receiver);
    RawClient mine(receiver.getPort());
    std::string bytes = "<TMsg Type=\"/Msg/0\"/>";
    bytes.push_back('\0');
    ASSERT_TRUE(mine.write(bytes));
    mine.finish();
    ASSERT_TRUE(waitUntil([&] { return listener.count() >= 1; }));
    expectInOrder(listener, 1, 0);
    EXPECT_TRUE(capture.contains("its sender has closed it already", "WARN")) << capture.all();
    std::size_t lines = 0;
    for (const std::string& text : capture.texts())
        lines += text.find("refused") != std::string::npos;
    EXPECT_EQ(1u, lines) << capture.all();
    EXPECT_TRUE(capture.contains("(1 connection refused since the last report)")) << capture.all();
}

// Another user's flood neither keeps this user's messages out nor floods
// the log: it costs a line a period, with the count.
TEST_F(SocketTransportTest, AnotherUsersFloodNeitherKeepsOutTheOwnerNorFloodsTheLog)
{
    TOtherUser other;
    if (!other.made())
        GTEST_SKIP() << "no second user for this test: " << other.reason();
    TTimings::setScale(1);
    TLogCapture capture("Zorbel.RT.TRN.TCP.T", log4cxx::Level::getWarn());
    TTransportSocketRx receiver(0, "T");
    KeepingListener listener;
    receiver.addListener(&listener);
    ASSERT_TRUE(receiver.open());
    ReceiveLoop loop(receiver);
    const auto begin = std::chrono::steady_clock::now();
    OtherUsersFlood flood(other, receiver.getPort(), 16, 4000);
    ASSERT_TRUE(waitUntil([&] { return capture.contains("not of this user"); }));
    const int count = 100;
    TTransportSocketTx sender("127.0.0.1", receiver.getPort());
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(sender.open()) << i;
        std::unique_ptr<TCommandMsgBase> message(new TCommandMsgBase());
        message->setType("/Msg/" + std::to_string(i));
        sender.send(std::move(message));
        sender.close();
    }
    ASSERT_TRUE(waitUntil([&] { return listener.count() >= count; })) << listener.count();
    const uint64_t refused = flood.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    expectInOrder(listener, count, 0);
    EXPECT_GT(refused, 100u);
    std::size_t lines = 0;
    for (const std::string& text : capture.texts())
        if (text.find("refused") != std::string::npos) {
            ++lines;
            EXPECT_NE(text.find("refused since the last report"), std::string::npos) << text;
        }
    const double period = TTimings::get(TTimings::HttpRefusalLogPeriod) / 1e6;
    EXPECT_LE(lines, static_cast<std::size_t>(seconds / period) + 1) << refused << " refused in " << seconds << " s";
}

namespace {
class PlainServer : public TXMLInterface
{
public:
    PlainServer(const std::string& name, TTransportRx* rx) : TXMLInterface(name, rx, nullptr) { createServer(); }
    ~PlainServer() override { Stop(); }
};
}

// A server whose port another program holds says where it could not listen.
TEST_F(SocketTransportTest, AServerWhosePortIsTakenNamesThePort)
{
    TSocket squatter("127.0.0.1", 0);
    ASSERT_TRUE(squatter.bindAndListen(1));
    const uint16_t port = squatter.boundPort();
    TTransportSocketRx receiver(port, "T");
    PlainServer server("SquattedTest", &receiver);
    TLogCapture log(server.GetName(), log4cxx::Level::getWarn());
    server.Initialize();
    server.Start();
    EXPECT_TRUE(log.contains("the server is not up: it could not listen on 127.0.0.1:" + std::to_string(port), "ERROR"))
        << log.all();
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
    ASSERT_TRUE(waitUntil([&] { return listener.count() >= 3; }));
    expectInOrder(listener, 3, 0);
}

TEST_F(SocketTransportTest, PipeAndSocketCarryMessagesFromAnotherProcess)
{
    // Both sides wait for each other within the real time-outs (a second for
    // the connection): on a loaded machine a twentieth of that is too short.
    TTimings::setScale(1.0);
    ::setenv("ZORBEL_TIME_SCALE", "1", 1);
    TTransportIPCSocketRx receiver("tsvraddinread");
    KeepingListener listener;
    receiver.addListener(&listener);
    ReceiveLoop loop(receiver);
    ASSERT_EQ(0, runPeer({"ipc", "tsvraddinread", "10", "2500"}));
    ASSERT_TRUE(waitUntil([&] { return listener.count() >= 10; }));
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

// A pipe send's waits (the retry for a missing pipe, the data connection of
// a receiver that reads the port and never connects) end when the sending
// thread's work is asked to stop, unsent; else a stopping interface would
// wait them out.
TEST_F(SocketTransportTest, APipeSendsWaitsEndWhenItsWorkIsAskedToStop)
{
    TTimings::setScale(20);
    struct Case
    {
        const char* pipe;
        bool served;       // a receiver that takes the port
        const char* waits; // the line that says the sender waits
    };
    const Case cases[] = {{"missing", false, "sleeping for 2 seconds and trying again"},
                          {"silent", true, ""}};
    for (const Case& c : cases) {
        TLogCapture capture(std::string("Zorbel.RT.TRN.IPC.") + c.pipe);
        TNamedPipe server;
        if (c.served) {
            ASSERT_TRUE(server.create(c.pipe)) << c.pipe;
        }
        TStopRequest stop;
        TTransportIPCSocketTx sender(c.pipe, 0);
        auto sent = std::async(std::launch::async, [&] {
            TStopRequest::Scope scope(stop);
            std::unique_ptr<TCommandMsgBase> message(new TCommandMsgBase());
            message->setType("/Msg/0");
            sender.send(std::move(message));
        });
        if (c.served) {
            ASSERT_EQ(1, server.waitForClient(10000000)) << c.pipe;
            char port[8];
            ASSERT_GT(server.read(port, sizeof(port), 10000000), 0) << c.pipe;
        } else {
            ASSERT_TRUE(waitUntil([&] { return capture.contains(c.waits, "DEBUG"); })) << c.pipe;
        }
        stop.raise();
        EXPECT_EQ(std::future_status::ready, sent.wait_for(std::chrono::seconds(10))) << c.pipe;
        sent.get();
        EXPECT_TRUE(capture.contains("its sender stops", "DEBUG")) << c.pipe;
    }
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

TEST_F(SocketTransportTest, AServerWaitWithoutALimitEndsAtTheInterrupt)
{
    TNamedPipe server;
    ASSERT_TRUE(server.create("sleeper"));
    std::promise<int> result;
    std::future<int> waited = result.get_future();
    std::thread waiting([&] { result.set_value(server.waitForClient(TNamedPipe::kNoLimit)); });
    server.interrupt();
    const bool ended = waited.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended) {
        // A client lets the wait go, so that the thread can be joined.
        TNamedPipe client;
        client.open("sleeper");
        waiting.join();
        FAIL() << "the interrupt did not end the wait";
    }
    waiting.join();
    EXPECT_EQ(-1, waited.get());
    // A client still gets through a wait after the interrupt was taken back.
    server.clearInterrupt();
    TNamedPipe client;
    ASSERT_EQ(TNamedPipe::Opened, client.open("sleeper"));
    EXPECT_EQ(1, server.waitForClient(TNamedPipe::kNoLimit));
}

namespace {
int connectToLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string readAll(int fd)
{
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}
}

TEST(IpcDataPortTest, OnlyAConnectionOfTheSameUserGetsTheMessage)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    const double oldScale = TTimings::scale();
    TTimings::setScale(1);
    TLogCapture capture("Zorbel.RT.TRN.IPC.tsvrdataport");
    TNamedPipe pipe;
    ASSERT_TRUE(pipe.create("tsvrdataport"));
    std::thread sending([] {
        TTransportIPCSocketTx sender("tsvrdataport", 0);
        std::unique_ptr<TCommandMsgBase> message(new TCommandMsgBase());
        message->setType("/Msg/secret");
        sender.send(std::move(message));
    });
    int state = 0;
    for (int i = 0; i < 50 && (state = pipe.waitForClient(100000)) == 0; ++i) {
    }
    ASSERT_EQ(1, state);
    char text[32] = {};
    ASSERT_GT(pipe.read(text, sizeof text - 1, 2000000), 0);
    const uint16_t port = static_cast<uint16_t>(std::atoi(text));

    // Another user connects first and must get nothing.
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(65534) != 0)
            _exit(3);
        const int fd = connectToLoopback(port);
        if (fd < 0)
            _exit(2);
        (void)!::write(ready[1], "x", 1);
        _exit(readAll(fd).find("secret") == std::string::npos ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    const int mine = connectToLoopback(port);
    ASSERT_GE(mine, 0);
    EXPECT_NE(std::string::npos, readAll(mine).find("/Msg/secret"));
    ::close(mine);
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    sending.join();
    pipe.disconnect();
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(capture.contains("not of this user", "WARN"));
    TTimings::setScale(oldScale);
}
