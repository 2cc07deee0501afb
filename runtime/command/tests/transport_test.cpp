/*
 * Exercises the transport layer with a recording sender, a named in-memory channel and a receiver
 * fed with raw bytes. The memory tests pair a sender and a receiver by a shared name, send request
 * objects and then call receive, which runs the listeners on the calling thread. The byte tests
 * hand text straight to deliver, so the parsing, the size limit and the treatment of entities are
 * checked without a real source. A collecting listener records what arrives; where a second thread
 * does the receiving, it is joined before those records are read.
 */
#include "command/trequest.h"
#include "command/ttransportmemrx.h"
#include "command/ttransportmemtx.h"
#include "commandtestsupport.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
class CollectingListener : public TTransportRx::Listener
{
public:
    explicit CollectingListener(bool accepting = true)
        : Listener("Zorbel.Test.Listener"), _accepting(accepting) {}
    bool accept(TCommandMsgBase&) override { return _accepting; }
    void onMessage(TCommandMsgBase& message) override
    {
        // One lock covers the three pushes, so index i of each vector belongs to the same message.
        std::lock_guard<std::mutex> guard(mutex);
        types.push_back(message.findType());
        texts.push_back(message.toString());
        threads.push_back(std::this_thread::get_id());
    }
    std::mutex mutex;
    std::vector<std::string> types;
    std::vector<std::string> texts;
    std::vector<std::thread::id> threads;

private:
    bool _accepting;
};

// A receiver without a source of its own: receive returns at once, and the tests pass bytes to
// deliver themselves.
class ByteRx : public TTransportRx
{
public:
    ByteRx() : TTransportRx("bytes", "BYTES") {}
    bool receive() override { return true; }
    void interrupt() override {}
    int opens = 0;

protected:
    bool doOpen() override { ++opens; return true; }
    bool doClose() override { return true; }
};

std::string channelName(const char* base)
{
    // Channels are looked up by name, so two tests with the same name could reach each other's
    // receiver. The counter is shared by all bases: "order1" may be followed by "lost2".
    static std::atomic<int> counter{0};
    return std::string(base) + std::to_string(++counter);
}
}

TEST(Transport, SendWritesTheTextAndOneNulByte)
{
    RecordingTx tx;
    std::unique_ptr<TRequest> request(new TRequest("/x", "GET"));
    // The text is taken before the send, because the move leaves request empty.
    const std::string text = request->toString();
    tx.send(std::move(request));
    ASSERT_EQ(1u, tx.blocks().size());
    const std::string block = tx.blocks()[0];
    ASSERT_EQ(text.size() + 1, block.size());
    EXPECT_EQ('\0', block.back());
    EXPECT_EQ(text, block.substr(0, text.size()));
}

TEST(Transport, OpenAndCloseRunTheirStepOnlyOnChange)
{
    RecordingTx tx;
    EXPECT_TRUE(tx.close());
    EXPECT_TRUE(tx.open());
    EXPECT_TRUE(tx.open());
    // Two open calls but one count: the second found the sender open and reported success without
    // running the step again.
    EXPECT_EQ(1, tx.opens());
    EXPECT_TRUE(tx.close());
    EXPECT_FALSE(tx.isOpen());
}

TEST(Transport, MemoryChannelCarriesObjectsInOrderToTheReceiversThread)
{
    const std::string name = channelName("order");
    // The receiver must exist before the first send, as a message sent to a name without a
    // receiver is lost.
    TTransportMemRx rx(name);
    TTransportMemTx tx(name);
    CollectingListener listener;
    rx.addListener(&listener);
    for (const char* type : {"/1", "/2", "/3"})
        tx.send(std::unique_ptr<TCommandMsgBase>(new TRequest(type, "POST")));
    EXPECT_TRUE(rx.hasPending());

    std::thread receiver([&] {
        // Three messages are queued, so three calls empty the queue; a fourth would wait for more.
        for (int i = 0; i < 3; ++i)
            rx.receive();
    });
    // The id is saved before the join, since a joined thread object reports an empty id.
    const std::thread::id receiverId = receiver.get_id();
    receiver.join();
    EXPECT_EQ((std::vector<std::string>{"/1", "/2", "/3"}), listener.types);
    for (const std::thread::id& id : listener.threads)
        EXPECT_EQ(receiverId, id);
    EXPECT_FALSE(rx.hasPending());
    rx.removeListener(&listener);
}

TEST(Transport, MessagesWithoutAReceiverAreLost)
{
    const std::string name = channelName("lost");
    TTransportMemTx tx(name);
    tx.send(std::unique_ptr<TCommandMsgBase>(new TRequest("/before", "POST")));
    {
        // A receiver made after the send starts empty: the earlier message was not kept for it.
        TTransportMemRx rx(name);
        EXPECT_FALSE(rx.hasPending());
    }
    tx.send(std::unique_ptr<TCommandMsgBase>(new TRequest("/after", "POST")));
    // The inner receiver took its channel with it, and the second send did not bring the name
    // back.
    EXPECT_EQ(nullptr, findMemChannel(name));
}

TEST(Transport, ASecondReceiverOfTheSameNameLeavesTheFirstRegistered)
{
    const std::string name = channelName("twice");
    TTransportMemRx first(name);
    {
        TTransportMemRx second(name);
        TTransportMemTx(name).send(std::unique_ptr<TCommandMsgBase>(new TRequest("/a", "POST")));
        EXPECT_TRUE(first.hasPending());
        EXPECT_FALSE(second.hasPending());
    }
    // The end of the second receiver must not take the name away, since it belongs to the first. A
    // destructor that removed the name unconditionally would fail here.
    EXPECT_NE(nullptr, findMemChannel(name));
}

TEST(Transport, InterruptEndsAWaitingReceive)
{
    const std::string name = channelName("wait");
    TTransportMemRx rx(name);
    std::atomic<bool> returned{false};
    std::thread receiver([&] {
        rx.receive();
        returned = true;
    });
    // This may run before the thread has reached receive. The test passes in that order too only
    // if the interrupt is remembered until receive sees it.
    rx.interrupt();
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
    receiver.join();
}

TEST(Transport, AListenerThatDeclinesIsSkipped)
{
    ByteRx rx;
    CollectingListener declining(false);
    CollectingListener accepting;
    // The declining listener comes first, so the message has to get past it to reach the accepting
    // one.
    rx.addListener(&declining);
    rx.addListener(&accepting);
    const std::string text = TRequest("/x", "GET").toString();
    rx.deliver(text.c_str(), text.size() + 1);
    EXPECT_TRUE(declining.types.empty());
    EXPECT_EQ(std::vector<std::string>{"/x"}, accepting.types);
}

TEST(Transport, DeliverReadsUpToTheFirstNul)
{
    ByteRx rx;
    CollectingListener listener;
    rx.addListener(&listener);
    const std::string text = TRequest("/first", "GET").toString();
    // The NUL is added as a string of its own, because a literal with a NUL inside would be cut
    // there. The size passed below covers the tail as well, so the cut must come from the NUL.
    std::string bytes = text + std::string(1, '\0') + "<garbage";
    rx.deliver(bytes.data(), bytes.size());
    EXPECT_EQ(std::vector<std::string>{"/first"}, listener.types);
}

TEST(Transport, OversizedMessagesAreDroppedUnparsed)
{
    ByteRx rx;
    CollectingListener listener;
    rx.addListener(&listener);
    // The limit is static and thus shared by all receivers, so the old value is kept and put back
    // before the checks. The path alone has 37 characters, and the XML around it takes the text
    // past 64.
    const std::size_t old = TTransportRx::maxMessageSize();
    TTransportRx::setMaxMessageSize(64);
    const std::string text = TRequest("/a-path-long-enough-to-pass-the-limit", "GET").toString();
    rx.deliver(text.c_str(), text.size() + 1);
    TTransportRx::setMaxMessageSize(old);
    EXPECT_TRUE(listener.types.empty());
    // The same bytes pass under the old limit, which shows that their size alone had kept them
    // out.
    rx.deliver(text.c_str(), text.size() + 1);
    EXPECT_EQ(1u, listener.types.size());
}

TEST(Transport, ReceivedTextNeverLoadsExternalEntities)
{
    const std::string folder = makeTempFolder();
    writeFile(folder + "/secret.txt", "TOPSECRET");
    writeFile(folder + "/ext.dtd", "<!ENTITY leak SYSTEM \"file://" + folder + "/secret.txt\">");
    ByteRx rx;
    CollectingListener listener;
    rx.addListener(&listener);
    // Three ways to outside content: an entity declared inline that names a file, the same entity
    // declared in an external DTD, and an entity that names a network address.
    const std::string texts[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE TMsg [<!ENTITY leak SYSTEM \"file://" + folder
            + "/secret.txt\">]><TMsg><TReq Type=\"/x\"><Body>&leak;</Body></TReq></TMsg>",
        "<?xml version=\"1.0\"?><!DOCTYPE TMsg SYSTEM \"file://" + folder
            + "/ext.dtd\"><TMsg><TReq Type=\"/x\"><Body>&leak;</Body></TReq></TMsg>",
        "<?xml version=\"1.0\"?><!DOCTYPE TMsg [<!ENTITY net SYSTEM \"http://127.0.0.1:9/x\">]>"
            "<TMsg><TReq Type=\"/x\"><Body>&net;</Body></TReq></TMsg>",
    };
    for (const std::string& text : texts)
        rx.deliver(text.c_str(), text.size() + 1);
    for (const std::string& seen : listener.texts)
        EXPECT_EQ(std::string::npos, seen.find("TOPSECRET")) << seen;
    // Without this count the loop above would pass on an empty list. It also shows that such
    // messages are still delivered, with the entity left unresolved.
    ASSERT_EQ(3u, listener.texts.size());
    EXPECT_NE(std::string::npos, listener.texts[0].find("<Body>"));
    removeFolder(folder);
}

TEST(Transport, TraceLinesMaskPasswords)
{
    const std::string name = channelName("trace");
    // The sender's logger has a dot before the channel name, the receiver's has none.
    TLogCapture txLog("Zorbel.RT.TRN.MEM." + name);
    TLogCapture rxLog("Zorbel.RT.TRN.MEM" + name);
    TTransportMemRx rx(name);
    TTransportMemTx tx(name);
    std::unique_ptr<TCommandMsgBase> login = parse(
        "<TMsg><TReq Type=\"/Login\"><Login><Pwd>hunter2</Pwd><Email>a@b</Email></Login></TReq></TMsg>");
    tx.send(std::move(login));
    rx.receive();
    // The trace lines are required first, since the searches for the password would also succeed
    // on an empty log.
    ASSERT_TRUE(txLog.contains("--> TX: ", "TRACE"));
    ASSERT_TRUE(rxLog.contains("<-- RX: ", "TRACE"));
    EXPECT_EQ(std::string::npos, txLog.all().find("hunter2"));
    EXPECT_EQ(std::string::npos, rxLog.all().find("hunter2"));
    // The address is still logged, so masking is limited to the password and does not drop the
    // whole body.
    EXPECT_TRUE(txLog.contains("a@b"));
}

TEST(Transport, MemorySenderRefusesRawBytes)
{
    TTransportMemTx tx(channelName("raw"));
    EXPECT_THROW(tx.sendData("x", 1), std::exception);
}
