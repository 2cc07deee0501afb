/*
 * Checks the pipe that carries a buddy group's hello and heartbeat records between peers. Outgoing
 * records become documents sent to the group's address. Incoming messages go to the receiver the
 * pipe registered with the binding, wait in a queue, and reach a target when poll() takes them out
 * and the lookup function finds one. A recording binding stands in for the network, and the tests
 * play the peer by turning a sent message round and giving it a sender.
 */
#include "p2p/tbuddypipe.h"
#include "p2p/tbuddypipe_msg.h"
#include "p2p/ttransportp2ptx.h"
#include "recordingbinding.h"

#include "command/tcommandmsgbase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kStamp = "Thu, 17 Dec 2026 13:00:00 GMT";

// A group that notes what it was handed.
class RecordingGroup : public TBuddyPipe::Target
{
public:
    void onHello(const TBuddyPipe::HelloMsg& message) override
    {
        seen.push_back("Hello " + message.source.get() + " " + message.timestamp.get());
    }
    void onHeartbeat(const TBuddyPipe::HeartbeatMsg& message) override
    {
        seen.push_back("Heartbeat " + message.source.get() + " " + message.timestamp.get());
    }
    std::vector<std::string> seen;
};

// The pipe of local user "ua" for the group of user "zg".
struct PipeFixture
{
    explicit PipeFixture(TP2P& binding)
        : group(std::make_shared<RecordingGroup>()),
          pipe(binding, "ua", TPipeNameCache("zg"),
               [this](const std::string& localUser, const std::string& groupUser) -> std::shared_ptr<TBuddyPipe::Target> {
                   // Noted before the answer, so a lookup that finds no group is counted as well.
                   asked.push_back(localUser + "/" + groupUser);
                   return found ? group : nullptr;
               })
    {
        pipe.Initialize();
        pipe.Start();
    }
    ~PipeFixture() { pipe.Stop(); }

    std::shared_ptr<RecordingGroup> group;
    bool found = true;
    std::vector<std::string> asked;
    // The pipe is declared last because its lookup uses the members above through this: they are
    // built before it and destroyed after it. For the same reason a fixture must stay where it was
    // built.
    TBuddyPipe pipe;
};

// The peer message of the document text to the group pipe of zg, as if sent by sender.
std::shared_ptr<P2PMessage> groupMessage(RecordingBinding& binding, const std::string& text, const std::string& sender)
{
    auto document = std::make_unique<TCommandMsgBase>();
    // The length takes in the closing zero byte. Sending the text through the real transport gives
    // it the form a peer's message has, and the binding keeps that message as its last one.
    document->fromBuffer(text.c_str(), static_cast<int>(text.size() + 1));
    TTransportP2PTx(binding, "zg", TP2P::GROUP_PIPE, "t").send(std::move(document));
    std::shared_ptr<P2PMessage> message = binding.sent.back().message;
    // The sender on the message is set apart from the SourceId in the text, so a test can make the
    // two disagree.
    message->Source().SetUserId(P2PUserId(sender));
    return message;
}

std::string record(const std::string& root, const std::string& source)
{
    return "<" + root + "><SourceId>" + source + "</SourceId><Timestamp>" + kStamp + "</Timestamp></" + root + ">";
}
}

TEST(BuddyPipe, SendsEachRecordAsItsOwnDocumentToTheGroupAddress)
{
    RecordingBinding binding;
    PipeFixture fixture(binding);
    fixture.pipe.send(std::make_unique<TBuddyPipe::HelloMsg>("za", kStamp));
    fixture.pipe.send(std::make_unique<TBuddyPipe::HeartbeatMsg>("za", kStamp));
    ASSERT_EQ(binding.sent.size(), 2u);
    const char* const roots[] = {"Hello", "Heartbeat"};
    for (size_t i = 0; i < 2; ++i) {
        const RecordingBinding::Sent& sent = binding.sent[i];
        EXPECT_TRUE(sent.group);
        EXPECT_EQ(sent.destination, "zg");
        EXPECT_EQ(sent.message->GetServiceId().ToString(), "zgP");
        std::string text = decrypted(*sent.message);
        // Text may stand before the record, and line breaks and a zero byte after it, so the
        // record is cut out before it is compared whole.
        const size_t body = text.find('<' + std::string(roots[i]));
        ASSERT_NE(body, std::string::npos) << text;
        text = text.substr(body);
        while (!text.empty() && (text.back() == '\0' || text.back() == '\n'))
            text.pop_back();
        EXPECT_EQ(text, record(roots[i], "za"));
    }
}

TEST(BuddyPipe, StartRegistersTheGroupServiceAndStopRemovesIt)
{
    RecordingBinding binding;
    {
        PipeFixture fixture(binding);
        EXPECT_EQ(binding.receivers.count("zgP"), 1u);
        fixture.pipe.Stop();
        EXPECT_EQ(binding.receivers.count("zgP"), 0u);
        fixture.pipe.Start();
        EXPECT_EQ(binding.receivers.count("zgP"), 1u);
    }
    EXPECT_TRUE(binding.receivers.empty());
}

TEST(BuddyPipe, HandsOnOnlyKnownRecordsFromTheUserTheyClaim)
{
    struct Case
    {
        std::string text;
        std::string sender;
        std::string seen;
    };
    // A record passes if its root is exactly Hello or Heartbeat and its SourceId equals the
    // sender. So zb's record sent by zx is dropped, as is one with an empty SourceId, and so is
    // hello in lower case.
    const std::vector<Case> cases = {
        {record("Hello", "zb"), "zb", std::string("Hello zb ") + kStamp},
        {record("Heartbeat", "zb"), "zb", std::string("Heartbeat zb ") + kStamp},
        {record("Hello", "zb"), "zx", ""},
        {record("Heartbeat", "zb"), "zx", ""},
        {record("Heartbeat", ""), "zx", ""},
        {record("hello", "zb"), "zb", ""},
        {record("Ping", "zb"), "zb", ""},
    };
    for (const Case& c : cases) {
        RecordingBinding binding;
        PipeFixture fixture(binding);
        binding.receivers["zgP"]->OnIncomingMessage(groupMessage(binding, c.text, c.sender));
        fixture.pipe.poll();
        const std::vector<std::string> expected = c.seen.empty() ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{c.seen};
        EXPECT_EQ(fixture.group->seen, expected) << c.text << " from " << c.sender;
        if (!c.seen.empty()) {
            EXPECT_EQ(fixture.asked, std::vector<std::string>{"ua/zg"});
        }
    }
}

TEST(BuddyPipe, EachPollHandlesOneQueuedMessage)
{
    RecordingBinding binding;
    PipeFixture fixture(binding);
    for (int i = 0; i < 5; ++i)
        binding.receivers["zgP"]->OnIncomingMessage(groupMessage(binding, record("Hello", "zb"), "zb"));
    // One message per poll means that five queued ones need five ticks, so a long queue does not
    // hold up the caller.
    for (size_t tick = 1; tick <= 5; ++tick) {
        fixture.pipe.poll();
        EXPECT_EQ(fixture.group->seen.size(), tick);
    }
    fixture.pipe.poll();
    EXPECT_EQ(fixture.group->seen.size(), 5u) << "an empty queue gives nothing and does not wait";
}

TEST(BuddyPipe, AMessageForAUserWithoutGroupIsDropped)
{
    RecordingBinding binding;
    PipeFixture fixture(binding);
    fixture.found = false;
    binding.receivers["zgP"]->OnIncomingMessage(groupMessage(binding, record("Hello", "zb"), "zb"));
    fixture.pipe.poll();
    // The pipe did take the message and ask for the group, so the drop comes from the missing
    // group. The final count of 1, not 2, shows that the dropped message was not kept for later.
    EXPECT_EQ(fixture.asked.size(), 1u);
    EXPECT_TRUE(fixture.group->seen.empty());
    fixture.found = true;
    binding.receivers["zgP"]->OnIncomingMessage(groupMessage(binding, record("Hello", "zb"), "zb"));
    fixture.pipe.poll();
    EXPECT_EQ(fixture.group->seen.size(), 1u) << "the pipe still works afterwards";
}

TEST(BuddyPipe, InTheSimulationARecordTravelsOverTheMemoryTransports)
{
    TP2P::Config config;
    config.runtimeMode = 1;
    TP2P binding(config);
    PipeFixture fixture(binding);
    // The pipe hears its own group address here, so what it sends comes back to it, in the order
    // sent.
    fixture.pipe.send(std::make_unique<TBuddyPipe::HeartbeatMsg>("zb", kStamp));
    fixture.pipe.send(std::make_unique<TBuddyPipe::HelloMsg>("zc", kStamp));
    fixture.pipe.poll();
    fixture.pipe.poll();
    EXPECT_EQ(fixture.group->seen,
              (std::vector<std::string>{std::string("Heartbeat zb ") + kStamp, std::string("Hello zc ") + kStamp}));
}

TEST(BuddyPipe, AHeartbeatCopyKeepsItsFields)
{
    TBuddyPipe::HeartbeatMsg original("zb", kStamp);
    TBuddyPipe::HeartbeatMsg copy(original);
    // A copy that still shared its fields with the original would now read as changed.
    original.source.set("changed");
    EXPECT_EQ(copy.source.get(), "zb");
    EXPECT_EQ(copy.timestamp.get(), kStamp);
    auto document = std::make_unique<TCommandMsgBase>();
    TSerialXML::toMessage(copy, *document, "/");
    EXPECT_EQ(document->rootName(), "Heartbeat");
}
