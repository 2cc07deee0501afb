/*
 * Exercises the peer transport without a network: a RecordingBinding keeps the messages the sender
 * sends and the receivers that are registered. Sending is judged by the recorded message.
 * Receiving starts from a message the real sender built, whose source is then set to "za" and
 * which is handed to a receiver by a direct call. Envelopes are built to an exact size, so a lost
 * or added byte shows up as a wrong length.
 */
#include "recordingbinding.h"
#include "p2p/ttransportp2pmessagereceiver.h"
#include "p2p/ttransportp2prx.h"
#include "p2p/ttransportp2ptx.h"

#include "command/tcommandmsgbase.h"
#include "core/p2pmessage.h"
#include "core/p2pmessageelement.h"
#include "security/tcipher.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

// An envelope whose written text is exactly bytes long.
std::unique_ptr<TCommandMsgBase> envelope(size_t bytes)
{
    // The buffer length passed on counts the terminating NUL, hence size() + 1.
    auto make = [](size_t filler) {
        const std::string text = "<TMsg><TReq Type=\"Echo\"><Data>" + std::string(filler, 'q') + "</Data></TReq></TMsg>";
        auto message = std::make_unique<TCommandMsgBase>();
        message->fromBuffer(text.c_str(), static_cast<int>(text.size() + 1));
        return message;
    };
    // The frame is measured on the written text, not on the literal above, because toString() may
    // write it differently. If one filler byte gives 60 bytes, the frame is 59 and a request for
    // 500 takes 441 fillers. bytes must exceed the frame, since the subtraction is unsigned.
    const size_t frame = make(1)->toString().size() - 1;
    return make(bytes - frame);
}

// The peer message of an envelope of that size to zb, as if from za.
std::shared_ptr<P2PMessage> fromAnn(RecordingBinding& binding, size_t bytes)
{
    TTransportP2PTx tx(binding, "zb", 0, "t");
    // The message stays in binding.sent, so a test that counts sent messages on the same binding
    // has to include this one.
    tx.send(envelope(bytes));
    std::shared_ptr<P2PMessage> message = binding.sent.back().message;
    message->Source().SetUserId(P2PUserId("za"));
    return message;
}

// Records each delivered text together with the sender the rx reports at that moment. The sender
// has to be read inside onMessage, because the rx gives an empty id once the delivery is over.
class Collector : public TTransportRx::Listener
{
public:
    explicit Collector(TTransportP2PRx& rx) : Listener("Zorbel.Test.Collector"), rx(rx) {}
    bool accept(TCommandMsgBase&) override { return true; }
    void onMessage(TCommandMsgBase& message) override
    {
        texts.push_back(message.toString());
        sources.push_back(rx.sourceUserId());
    }
    TTransportP2PRx& rx;
    std::vector<std::string> texts;
    std::vector<std::string> sources;
};
}

TEST(PeerTransport, ServiceIdsOfUserAndGroupPipes)
{
    EXPECT_EQ(TTransportP2PTx::serviceId("abc", 0), "abcU");
    EXPECT_EQ(TTransportP2PTx::serviceId("abc", 1), "abcP");
    RecordingBinding binding;
    EXPECT_EQ(TTransportP2PRx(binding, "abc", 0, "x").serviceId(), "abcU");
    EXPECT_EQ(TTransportP2PRx(binding, "abc", 1, "x").serviceId(), "abcP");
}

TEST(PeerTransport, AnEnvelopeOfTenThousandBytesTravelsAsOneEncryptedElement)
{
    RecordingBinding binding;
    for (int kind : {0, 1}) {
        TTransportP2PTx tx(binding, "zb", kind, "USR.zbUserPipe");
        std::unique_ptr<TCommandMsgBase> message = envelope(10000);
        // Taken before the send, which moves the message away.
        const std::string text = message->toString();
        ASSERT_EQ(text.size(), 10000u);
        tx.send(std::move(message));
        // Both kinds share one binding, so its list grows: one message after kind 0, two after
        // kind 1.
        ASSERT_EQ(binding.sent.size(), static_cast<size_t>(kind + 1));
        const RecordingBinding::Sent& sent = binding.sent.back();
        EXPECT_EQ(sent.group, kind == 1);
        EXPECT_EQ(sent.destination, "zb");
        EXPECT_EQ(sent.message->GetServiceId().ToString(), kind == 0 ? "zbU" : "zbP");
        std::list<std::shared_ptr<P2PMessageElement>> elements;
        sent.message->GetElements(elements);
        EXPECT_EQ(elements.size(), 1u);
        // The payload carries the terminating NUL too, so 10001 bytes are encrypted for a text of
        // 10000.
        EXPECT_EQ(decrypted(*sent.message), text + std::string(1, '\0'));
    }
}

TEST(PeerTransport, TheReceiverQueuesEachTextWithItsSenderAndDropsTheRest)
{
    RecordingBinding binding;
    std::shared_ptr<P2PMessage> good = fromAnn(binding, 500);

    auto withoutElement = std::make_shared<P2PMessage>(true);
    auto garbage = std::make_shared<P2PMessage>(true);
    auto element = std::make_shared<P2PMessageElement>();
    // The element has a name and 13 plain bytes, so this message fails on its content, whereas the
    // one above has no element at all.
    element->Set("SingleEntry", "not encrypted", 13);
    garbage->AddElement(element);

    TTransportP2PMessageReceiver::Queue queue("q", 1);
    TTransportP2PMessageReceiver receiver(queue);
    receiver.OnIncomingMessage(withoutElement);
    receiver.OnIncomingMessage(garbage);
    receiver.OnIncomingMessage(nullptr);
    EXPECT_TRUE(queue.isEmpty());
    // Sent last, to show that the three dropped messages leave the receiver working.
    receiver.OnIncomingMessage(good);
    std::unique_ptr<TTransportP2PMessageReceiver::Entry> entry(queue.pop());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->sourceUserId, "za");
    // The queued text still includes the NUL: 500 + 1.
    EXPECT_EQ(entry->text.size(), 501u);
}

TEST(PeerTransport, AReceiveStepHandsOnTheTextAndItsSender)
{
    RecordingBinding binding;
    std::shared_ptr<P2PMessage> message = fromAnn(binding, 800);

    TTransportP2PRx rx(binding, "zb", 0, "USR.zbUserPipe");
    Collector collector(rx);
    rx.addListener(&collector);
    ASSERT_TRUE(binding.receivers.empty()) << "nothing is registered before the open";
    ASSERT_TRUE(rx.open());
    ASSERT_EQ(binding.receivers.count("zbU"), 1u);
    // Plays the part of the network. The message is queued before receive() is called, so that
    // call finds it at once and does not wait.
    binding.receivers["zbU"]->OnIncomingMessage(message);
    EXPECT_TRUE(rx.hasPending());
    ASSERT_TRUE(rx.receive());
    ASSERT_EQ(collector.texts.size(), 1u);
    // Here the size is that of the envelope written anew by toString(), so no NUL is counted,
    // unlike in the queue entry.
    EXPECT_EQ(collector.texts[0].size(), 800u);
    EXPECT_EQ(collector.sources[0], "za");
    EXPECT_EQ(rx.sourceUserId(), "") << "only during the delivery";
    rx.close();
    EXPECT_TRUE(binding.receivers.empty());
}

TEST(PeerTransport, AWaitingReceiveReturnsFalseWhenInterrupted)
{
    RecordingBinding binding;
    TTransportP2PRx rx(binding, "zb", 0, "USR.zbUserPipe");
    std::promise<bool> result;
    // The lambda holds rx and result by reference, so the thread must be joined before they go out
    // of scope.
    std::thread waiting([&] { result.set_value(rx.receive()); });
    std::future<bool> answer = result.get_future();
    // A timeout is the expected outcome: it shows that receive() is still waiting when interrupt()
    // is called. The longer limit below only bounds a failing run.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    rx.interrupt();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(answer.get());
    waiting.join();
}
