/*
 * Tests the channel over which one user sends control requests to a peer, from the stored marker
 * to the answer. A marker is saved, a transaction carrying its clone is queued on the channel, and
 * the request is built from the data stored when its turn comes. The peer here is mostly a server
 * on memory pipes that notes the request and answers with a chosen status; a pump reads the pipe
 * on which the answer comes back. A final answer clears the marker, while silence or a passing
 * failure leads to re-sends and then to the offline post.
 */
#include "p2p/tclip2pcntrl.h"
#include "p2p/tclip2pcntrl_markers.h"
#include "p2p/tclip2pcntrl_transactions.h"
#include "p2p/tifp2pcntrl_requests.h"

#include "base/ttimings.h"
#include "cntrltestsupport.h"
#include "freebusyrows.h"
#include "p2p/tbuddygroup.h"
#include "p2p/tfreebusyxml.h"
#include "command/ttransportmemrx.h"
#include "command/ttransportmemtx.h"
#include "recordingbinding.h"
#include "tlogcapture.h"
#include "twaituntil.h"
#include "webservice/tclizorbelserver.h"
#include "webservice/tclizorbelserver_transactions.h"
#include "xml/tserialxml.h"
#include "xml/tspacexml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace {

std::string unique(const std::string& base)
{
    static std::atomic<int> counter{0};
    return base + std::to_string(++counter);
}

// What reached the peer: each request's path, method and text.
class Arrivals
{
public:
    // Runs on the peer's server thread while the test reads, hence the lock. The path and method
    // go in front so that a test can check them as the start of the text.
    void add(TCommandMsgBase& request)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _texts.push_back(request.getElementType(0) + " " + request.getElementMethod(0) + " " + request.toString());
    }
    std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _texts;
    }
    // Goes through texts() and must not lock by itself, as one thread can't take a std::mutex
    // twice.
    size_t size() { return texts().size(); }

private:
    std::mutex _mutex;
    std::vector<std::string> _texts;
};

// Answers every request with the status it is set to.
class AnswerVerb : public TIfCommand::Verb
{
public:
    using Body = std::function<void(TResponse&)>;
    // The verb keeps references into its server, so a test can change the status, the hold or the
    // body after the verbs are registered, and the server's members have to outlive its use.
    AnswerVerb(const std::string& method, Arrivals& arrivals, std::atomic<int>& status, std::atomic<bool>& hold,
               const Body& body)
        : Verb(method, false), _arrivals(arrivals), _status(status), _hold(hold), _body(body) {}
    int execute(TIfCommand::Noun*, TRequest& request, TResponse& response) override
    {
        // Noted before the wait, so that a test can see the request has arrived while its answer
        // is still held back.
        _arrivals.add(request);
        waitUntil([this] { return !_hold; });
        if (_body)
            _body(response);
        // Read after the body has run, which lets a body choose the status of its own answer.
        return _status;
    }

private:
    Arrivals& _arrivals;
    std::atomic<int>& _status;
    std::atomic<bool>& _hold;
    const Body& _body;
};

// A peer's user pipe: a server answering every path.
class PeerServer : public TIfCommand
{
public:
    PeerServer(const std::string& name, TTransportRx* rx, TTransportTx* tx) : TIfCommand(name, rx, tx, 0)
    {
        createServer();
    }
    // The server is stopped while the members its verbs refer to still exist; the base destructor
    // would run after they are gone.
    ~PeerServer() override { Stop(); }

    Arrivals arrivals;
    std::atomic<int> status{200};
    // While set, answers wait.
    std::atomic<bool> hold{false};
    // Set before the request is sent.
    AnswerVerb::Body body;

protected:
    void registerCommands() override
    {
        for (const char* method : {"POST", "PUT", "DELETE"})
            addVerb("/...", new AnswerVerb(method, arrivals, status, hold, body));
    }
};

// Runs the receiver the channel shares, as the user's server does.
class Pump : public TIfCommand
{
public:
    // It has no transport to send with and registers no commands of its own: the channel's answers
    // arrive on a receiver the channel does not run itself, and the pump keeps that receiver read.
    explicit Pump(TTransportRx* rx) : TIfCommand(unique("Pump"), rx, nullptr, 0) { createServer(); }
    ~Pump() override { Stop(); }
};

// Counts what is sent into a void.
class SilentTx : public TTransportTx
{
public:
    SilentTx() : TTransportTx("nowhere", "SilentTx") {}
    // Drops the request but counts it, so for the channel the send succeeds and the answer fails
    // to come.
    void send(std::unique_ptr<TCommandMsgBase>) override { ++sent; }
    void sendData(const char*, std::size_t) override {}
    std::atomic<int> sent{0};

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }
};

// A channel whose offline post is only counted.
class Channel : public TCliP2PCntrl
{
public:
    using TCliP2PCntrl::TCliP2PCntrl;
    ~Channel() override { Stop(); }
    // Replaces the real post, so the stored markers stay as they are and the count tells how often
    // the channel gave up on the peer.
    void postOfflineMessages() override { ++offlinePosts; }
    std::atomic<int> offlinePosts{0};
};

class ChannelTest : public CntrlDatabaseTest
{
protected:
    void SetUp() override
    {
        CntrlDatabaseTest::SetUp();
        binding.addLocalUser(db, "zA", {}, {});
        host->connected = true;
        _scale = TTimings::scale();
        // 60 s per attempt become 0.6 s.
        TTimings::setScale(0.01);
        // Requests travel on the first pipe, from channel to peer, and answers on the second, from
        // peer to the receiver that channel and pump share.
        const std::string toPeer = unique("peer.in.");
        const std::string toUs = unique("user.in.");
        _peerRx = std::make_unique<TTransportMemRx>(toPeer);
        _peerTx = std::make_unique<TTransportMemTx>(toUs);
        _ownRx = std::make_unique<TTransportMemRx>(toUs);
        peer = std::make_unique<PeerServer>(unique("Peer"), _peerRx.get(), _peerTx.get());
        peer->Initialize();
        peer->Start();
        _pump = std::make_unique<Pump>(_ownRx.get());
        _pump->Initialize();
        _pump->Start();
        channel = open(std::make_shared<TTransportMemTx>(toPeer));
    }

    void TearDown() override
    {
        // The transports are declared after the channel and the peer and would be destroyed before
        // them, so their users are ended here first. The time scale goes back once they have
        // stopped, so that no running wait sees it change.
        channel.reset();
        _pump.reset();
        peer.reset();
        TTimings::setScale(_scale);
        CntrlDatabaseTest::TearDown();
    }

    std::unique_ptr<Channel> open(std::shared_ptr<TTransport> sender)
    {
        // A test may open a second channel this way; it shares the receiver of the first and
        // differs in where it sends.
        auto made = std::make_unique<Channel>(binding, db, TPipeNameCache("zA"), TPipeNameCache("zB"), _ownRx.get(),
                                              std::move(sender));
        made->Initialize();
        made->Start();
        return made;
    }

    // Sends the stored marker as the marker's execution does.
    template <class M>
    void deliver(Channel& through, const M& marker)
    {
        // The transaction gets a clone, so the caller's marker remains for asking whether the
        // stored row still exists.
        through.send(std::make_unique<TCliP2PCntrl::GuaranteedCntrlTransaction>(through, marker.cloneMarker()));
    }

    RecordingBinding binding;
    std::unique_ptr<PeerServer> peer;
    std::unique_ptr<Channel> channel;

private:
    double _scale = 1;
    std::unique_ptr<TTransportMemRx> _peerRx;
    std::unique_ptr<TTransportMemTx> _peerTx;
    std::unique_ptr<TTransportMemRx> _ownRx;
    std::unique_ptr<Pump> _pump;
};

TEST_F(ChannelTest, AnAnsweredMarkerIsClearedAndItsRequestNamesTheSender)
{
    TCliP2PCntrl::AccessQueryMarker marker(db, "zB");
    marker.save();
    deliver(*channel, marker);
    // The row goes after the answer, and the peer notes a request before it answers, so the
    // arrivals can be counted right away.
    ASSERT_TRUE(waitUntil([&] { return !marker.exists(); }));
    ASSERT_EQ(1u, peer->arrivals.size());
    const std::string text = peer->arrivals.texts()[0];
    EXPECT_EQ(0u, text.find("/AccessQuery POST ")) << text;
    EXPECT_NE(std::string::npos, text.find("<SRC><email>ann@x.org</email><zid>zA</zid></SRC>")) << text;
    EXPECT_EQ(0, channel->offlinePosts);
}

TEST_F(ChannelTest, AnAccessRequestIsSentAsStoredWhenSentOrWithdrawnWhenGone)
{
    const std::string contactId = contact("bo@x.org", "zB", 0, 0);
    TCliP2PCntrl::AccessRequestMarker marker(db, "zB");
    marker.save();
    deliver(*channel, marker);
    ASSERT_TRUE(waitUntil([&] { return peer->arrivals.size() == 1 && !marker.exists(); }));
    // No outgoing request is stored yet, so there is nothing to ask for, and the marker tells the
    // peer to withdraw the request instead.
    EXPECT_EQ(0u, peer->arrivals.texts()[0].find("/AccessRequest DELETE ")) << peer->arrivals.texts()[0];

    TAccessRequest outgoing;
    outgoing.contactID = contactId;
    outgoing.requestBody.message = "may I?";
    TXMLDoc row("Request");
    TSerialXML::toMessage(outgoing, row, "/");
    ASSERT_TRUE(TAccessRequestTable::DbEntry(db, TAccessRequest::OUTGOING, contactId).save(row));
    TCliP2PCntrl::AccessRequestMarker again(db, "zB");
    // The marker gets the first one's time plus 1, since markers of one kind and peer are told
    // apart by their time and two made in quick succession might share it.
    again.init(again.getType(), db, "zB", std::to_string(std::stoll(marker.getTimestamp()) + 1), "");
    again.save();
    deliver(*channel, again);
    ASSERT_TRUE(waitUntil([&] { return peer->arrivals.size() == 2 && !again.exists(); }));
    const std::string sent = peer->arrivals.texts()[1];
    EXPECT_EQ(0u, sent.find("/AccessRequest POST ")) << sent;
    // Filed by the peer under its contact of the sender.
    EXPECT_NE(std::string::npos, sent.find("<ContactID>ann@x.org</ContactID>")) << sent;
    EXPECT_NE(std::string::npos, sent.find("<ZorbelID>zA</ZorbelID>")) << sent;
    EXPECT_NE(std::string::npos, sent.find("may I?")) << sent;
}

TEST_F(ChannelTest, TheAnswerToAnOlderMarkerLeavesTheNewerOneStored)
{
    TCliP2PCntrl::AccessNotificationMarker first(db, "zB");
    first.save();
    TLogCapture log("Zorbel.RT.P2PCTL.CLI");
    // Holding the answer back opens the gap in which the row can be replaced; without it the first
    // marker might be cleared before the second is saved.
    peer->hold = true;
    deliver(*channel, first);
    ASSERT_TRUE(waitUntil([&] { return peer->arrivals.size() == 1; }));
    // A newer marker replaces the row while the peer works on the first.
    TCliP2PCntrl::AccessNotificationMarker second(db, "zB");
    second.init(second.getType(), db, "zB", std::to_string(std::stoll(first.getTimestamp()) + 1), "");
    second.save();
    peer->hold = false;
    // The answer leaves no change in the table to wait for, so the log tells when it has been
    // handled. The 5 is the type number of this kind of marker.
    ASSERT_TRUE(waitUntil([&] { return log.contains("handled P2P response: clearing marker 5"); })) << log.all();
    // Both markers look at the same row, and its time is now the second's, so clearing the first
    // finds no match.
    EXPECT_TRUE(second.exists());
    EXPECT_FALSE(first.exists());
    EXPECT_EQ(1u, peer->arrivals.size());
}

TEST_F(ChannelTest, AMarkerGoneBeforeItsTurnSendsNothingAndTheQueueMovesOn)
{
    TCliP2PCntrl::AccessQueryMarker gone(db, "zB");
    gone.save();
    TCliP2PCntrl::SendSpaceAddMarker spaceless(db, "zB", "no-such-guid");
    spaceless.save();
    TCliP2PCntrl::AccessResponseMarker answer(db, "zB");
    answer.setDataFromRecord(nullptr);
    answer.save();
    // Cloned while stored and then cleared, as if other means had delivered it while it waited in
    // the queue.
    std::unique_ptr<TCliP2PCntrl::P2PMsgMarker> copy = gone.cloneMarker();
    gone.clear();
    channel->send(std::make_unique<TCliP2PCntrl::GuaranteedCntrlTransaction>(*channel, std::move(copy)));
    deliver(*channel, spaceless);
    deliver(*channel, answer);
    // The channel works off its transactions in order, so once the last marker is cleared the two
    // before it are done, and a single arrival proves that they sent nothing.
    ASSERT_TRUE(waitUntil([&] { return !answer.exists(); }));
    ASSERT_EQ(1u, peer->arrivals.size());
    EXPECT_EQ(0u, peer->arrivals.texts()[0].find("/AccessResponse POST ")) << peer->arrivals.texts()[0];
    // A space deleted in the meantime has nothing left to deliver.
    EXPECT_FALSE(spaceless.exists());
}

TEST_F(ChannelTest, AStoredSpaceIsSentToTheParticipant)
{
    TSpaceXML space("", nullptr, TTimestamp::SECONDS);
    space.guid = "g-1";
    space.spaceID = "s-1";
    space.summary = "Lunch";
    for (const char* who : {"ann", "bo"}) {
        space.participants.resize(1);
        TSpaceXML::SpaceParticipant& p = space.participants.at(space.participants.size() - 1);
        p.type = who[0] == 'a' ? PARTICIPANT_HOST : PARTICIPANT_BUDDY;
        p.email = std::string(who) + "@x.org";
        p.zorbelId = who[0] == 'a' ? "zA" : "zB";
    }
    TXMLDoc row("Space");
    TSerialXML::toMessage(space, row, "/");
    // Saved under the guid, which is what the marker carries; the request itself is built from
    // this row.
    ASSERT_TRUE(TSpaceTable::DbEntry(db, TSpaceTable::KEY_GUID, "g-1").save(row));
    TCliP2PCntrl::SendSpaceAddMarker marker(db, "zB", "g-1");
    marker.save();
    deliver(*channel, marker);
    ASSERT_TRUE(waitUntil([&] { return !marker.exists(); }));
    ASSERT_EQ(1u, peer->arrivals.size());
    const std::string text = peer->arrivals.texts()[0];
    // This path has no leading slash, unlike those of the access requests.
    EXPECT_EQ(0u, text.find("AddSpace POST ")) << text;
    EXPECT_NE(std::string::npos, text.find("<Guid>g-1</Guid>")) << text;
    EXPECT_NE(std::string::npos, text.find("Lunch")) << text;
}

TEST_F(ChannelTest, ASilentPeerGetsFourSendsThenTheMarkersGoOffline)
{
    auto silent = std::make_shared<SilentTx>();
    std::unique_ptr<Channel> quiet = open(silent);
    TCliP2PCntrl::AccessQueryMarker marker(db, "zB");
    marker.save();
    deliver(*quiet, marker);
    ASSERT_TRUE(waitUntil([&] { return quiet->offlinePosts == 1; }, std::chrono::seconds(30)));
    // One send and three re-sends, a scaled 0.6 s apart, make four in about 2.4 s, well inside the
    // limit of 30 s.
    EXPECT_EQ(1 + TCliP2PCntrl::CntrlPlaneTransaction::kMaxResends, silent->sent);
    EXPECT_TRUE(marker.exists());

    // Delivered meanwhile by other means: no offline post.
    deliver(*quiet, marker);
    // The counts go on from the first round: 5 is the first send of the second round and 8 its
    // last. Clearing the marker between them does not stop the re-sends; it just makes the offline
    // post unnecessary.
    ASSERT_TRUE(waitUntil([&] { return silent->sent == 5; }));
    marker.clear();
    ASSERT_TRUE(waitUntil([&] { return silent->sent == 8; }, std::chrono::seconds(30)));
    // The next transaction starts once the silent one has ended.
    quiet->send(std::make_unique<TCliP2PCntrl::FreeBusyFileTransaction>(*quiet, TPipeNameCache("zB")));
    ASSERT_TRUE(waitUntil([&] { return silent->sent == 9; }));
    // Checked after the ninth send, when the silent transaction must have ended and a wrong second
    // post would already be counted.
    EXPECT_EQ(1, quiet->offlinePosts);
}

}

namespace {

// A final answer clears the marker at its first send. A passing failure
// (408, 5xx) counts as a failed send: the request goes again while re-sends
// are left, and a failure of the last send hands the markers to the offline
// post at once.
TEST_F(ChannelTest, TheStatusOfTheAnswerDecidesWhetherTheMarkerIsCleared)
{
    const std::pair<int, bool> cases[] = {{200, true},  {400, true},  {401, true},  {404, true}, {409, true},
                                          {408, false}, {500, false}, {503, false}};
    // Counting up from the current time gives each case a marker newer than the row that a failed
    // case before it left behind.
    int64_t stamp = std::stoll(TCliP2PCntrl::AccessQueryMarker(db, "zB").getTimestamp());
    int posts = 0;
    for (const auto& c : cases) {
        TCliP2PCntrl::AccessQueryMarker marker;
        marker.init(TPENDING_P2P_ACCESS_QUERY, db, "zB", std::to_string(++stamp), "");
        marker.save();
        const size_t before = peer->arrivals.size();
        peer->status = c.first;
        deliver(*channel, marker);
        if (c.second) {
            ASSERT_TRUE(waitUntil([&] { return !marker.exists(); })) << c.first;
            EXPECT_EQ(before + 1, peer->arrivals.size()) << c.first;
        } else {
            ++posts;
            ASSERT_TRUE(waitUntil([&] { return channel->offlinePosts == posts; })) << c.first;
            // Five final cases arrive once and three passing failures four times, so 17 requests
            // have come by the end of the loop.
            EXPECT_EQ(before + 1 + TCliP2PCntrl::CntrlPlaneTransaction::kMaxResends, peer->arrivals.size())
                << c.first;
            EXPECT_TRUE(marker.exists()) << c.first;
        }
        EXPECT_EQ(posts, channel->offlinePosts) << c.first;
    }

    // A failure that passes: the next send delivers, nothing goes offline.
    std::atomic<int> answers{0};
    // The body runs before the status is read, so the first answer is 500 and the next one 200.
    peer->body = [&](TResponse&) { peer->status = ++answers == 1 ? 500 : 200; };
    TCliP2PCntrl::AccessQueryMarker marker;
    marker.init(TPENDING_P2P_ACCESS_QUERY, db, "zB", std::to_string(++stamp), "");
    marker.save();
    deliver(*channel, marker);
    ASSERT_TRUE(waitUntil([&] { return !marker.exists(); }));
    EXPECT_EQ(2, answers);
    EXPECT_EQ(posts, channel->offlinePosts);
}

TEST_F(ChannelTest, OneOfflinePostCarriesEveryMarkerForThePeer)
{
    TCliP2PCntrl::installMessageBuilders();
    TCliP2PCntrl::AccessQueryMarker(db, "zB").save();
    TCliP2PCntrl::AccessNotificationMarker(db, "zB").save();
    TAccessMsgBody::AccessResponse refused;
    refused.accessLevel.set(ACCESS_NONE);
    TCliP2PCntrl::AccessResponseMarker(db, "zB", refused).save();
    // A marker for another peer, which must stay out of the post for zB: three messages and not
    // four are expected.
    TCliP2PCntrl::AccessQueryMarker(db, "zOther").save();

    TCliZorbelServer::PostBuddyMessages post(db, "zB", "zA", "ann@x.org");
    TCommandMsgBase* message = post.getMessage();
    ASSERT_NE(nullptr, message);
    std::vector<std::shared_ptr<TXMLDoc>> elements;
    message->getValues("/TMsg/TReq[@Type='ManageMessage.Put']/Message", elements);
    ASSERT_EQ(3u, elements.size()) << message->toString();
    std::vector<std::string> kinds;
    for (const auto& element : elements) {
        kinds.push_back(element->getAttribute("/Message", "SubType"));
        EXPECT_EQ("zB", element->getValue("/Message/Recipient/ZorbelID"));
        std::string text;
        ASSERT_TRUE(TIfP2PCntrl::decodeOfflineBody(element->getAttribute("/Message", "EC"),
                                                   element->getValue("/Message/Body"), text));
        EXPECT_NE(std::string::npos, text.find("<zid>zA</zid>")) << text;
    }
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ((std::vector<std::string>{"AccessQuery", "GrantAccess", "SendResponse"}), kinds);

    // An invitation carries the access request as the peer would receive it.
    TAccessRequest invitation;
    invitation.requestBody.message = "join me";
    std::shared_ptr<TXMLDoc> envelope = TCliZorbelServer::buildAccessRequest("ann@x.org", "zA", "POST", invitation);
    ASSERT_NE(nullptr, envelope);
    EXPECT_EQ("/AccessRequest", envelope->getAttribute("/TMsg/TReq", "Type"));
    EXPECT_EQ("zA", envelope->getValue("/TMsg/TReq/P2P/SRC/zid"));
    EXPECT_EQ("join me", envelope->getValue("/TMsg/TReq/P2P/Data/Request/RequestBody/Message"));
    // The builders are shared by the process, so they are taken out again before other tests run.
    TCliZorbelServer::setMessageBuilder(nullptr);
    TCliZorbelServer::setAccessRequestBuilder(nullptr);
}

}

namespace {

TEST_F(ChannelTest, AFreeBusyRequestAsksForTheWantedUserAndARefusalChangesNothing)
{
    TLogCapture log("Zorbel.RT.P2PCTL.CLI");
    peer->status = 404;
    channel->sendFreeBusyRequest(TPipeNameCache("zB"));
    // A refused request changes nothing that could be polled, so the logged error is the sign that
    // the answer was handled.
    ASSERT_TRUE(waitUntil([&] { return log.contains("error handling request for zB's data", "ERROR"); }))
        << log.all();
    ASSERT_EQ(1u, peer->arrivals.size());
    const std::string text = peer->arrivals.texts()[0];
    EXPECT_EQ(0u, text.find("/UserPipe/FBFile POST ")) << text;
    EXPECT_NE(std::string::npos, text.find("<Data><ZorbelID>zB</ZorbelID></Data>")) << text;
    EXPECT_TRUE(log.contains("sending freebusy request for zB's data"));
}

TEST_F(ChannelTest, AReplyIsSentAtOnceOutsideTheTransactions)
{
    auto silent = std::make_shared<SilentTx>();
    std::unique_ptr<Channel> quiet = open(silent);
    quiet->sendFreeBusyRequest(TPipeNameCache("zB"));
    ASSERT_TRUE(waitUntil([&] { return silent->sent == 1; }));
    // Not queued behind the unanswered request.
    quiet->sendReply(std::make_unique<TResponse>());
    // The 300 ms matter: the unanswered request would be sent again after a scaled 0.6 s, and that
    // re-send would also bring the count to 2.
    EXPECT_TRUE(waitUntil([&] { return silent->sent == 2; }, std::chrono::milliseconds(300)));
}

}

namespace {

// Two local users of one binding in the simulation mode, whose user pipes
// are memory channels named by their network user ids.
TEST_F(CntrlDatabaseTest, TheBindingMakesOneChannelPerPeerWhoseRequestsTheOtherUsersServerAnswers)
{
    TP2P::Config config;
    config.runtimeMode = 1;
    TP2P binding(std::move(config));
    binding.addLocalUser(db, "zA", {}, {});
    binding.addLocalUser("userB", "zB", {}, {});
    ASSERT_TRUE(binding.enableP2P("zA", "", ""));
    std::shared_ptr<TTransport> ownRx = binding.createTransport(false, "zA", TP2P::USER_PIPE, "A");

    std::shared_ptr<TCliP2PCntrl> channel = binding.getUserChannel(db, "zB");
    ASSERT_NE(nullptr, channel);
    EXPECT_EQ(channel, binding.getUserChannel(db, "zB"));
    EXPECT_EQ(nullptr, binding.getUserChannel(db, "zA"));
    EXPECT_EQ("zA", channel->getLocalZid());
    EXPECT_EQ("zB", channel->getRemoteZid());

    // B's server takes the query and answers it on its channel to A, whose
    // server reads A's pipe where the channel takes the answer.
    TCliP2PCntrl::AccessQueryMarker marker(db, "zB");
    marker.save();
    channel->send(std::make_unique<TCliP2PCntrl::GuaranteedCntrlTransaction>(*channel, marker.cloneMarker()));
    // The marker going away means that both directions worked, since it takes the answer to clear
    // it.
    EXPECT_TRUE(waitUntil([&] { return !marker.exists(); }));

    // The channel runs with the user's connection and leaves the shared receiver open.
    binding.disableP2P();
    EXPECT_FALSE(channel->IsStarted());
    EXPECT_TRUE(ownRx->isOpen());
    ASSERT_TRUE(binding.enableP2P("zA", "", ""));
    EXPECT_TRUE(channel->IsStarted());
    binding.disableP2P();
}

TEST_F(ChannelTest, AFreeBusyAnswerReplacesTheCopyOfTheWantedUser)
{
    const std::string contactId = contact("bo@x.org", "zB", 0, 1);
    peer->body = [](TResponse& response) {
        // The one event runs from 1000 s to 2000 s, given in microseconds.
        TFreeBusyXML data;
        data.timestamp = "Tue, 01 Dec 2026 10:00:00 GMT";
        TCalendarEvent& e = data.events.addCopy(TCalendarEvent());
        e.eventID = "e1";
        e.dtStart.set(TTimestamp(int64_t(1000) * 1000000));
        e.dtEnd.set(TTimestamp(int64_t(2000) * 1000000));
        response.setBody(data);
    };
    channel->sendFreeBusyRequest(TPipeNameCache("zB"));
    const std::string rows = "SELECT COUNT(*) FROM FreeBusyTbl WHERE ContactID='" + contactId + "'";
    ASSERT_TRUE(waitUntil([&] { return raw(rows) == "1"; }));
    std::shared_ptr<TBuddyGroup> group = binding.getLocalBuddyGroup(db, "zB");
    ASSERT_NE(nullptr, group);
    // Waited for on its own, because the rows and the group's time need not change in one step.
    EXPECT_TRUE(waitUntil([&] {
        return group->getTimestamp().toString(TTimestamp::RFC822) == "Tue, 01 Dec 2026 10:00:00 GMT";
    }));
}

TEST_F(ChannelTest, ANotificationCarriesTheLevelGrantedAsStoredWhenSent)
{
    const std::string contactId = contact("bo@x.org", "zB", 1, 0);
    TCalendarEvent busy;
    busy.eventID = "mine";
    busy.contactID = TFreeBusyTable::kLocalContact;
    // The summary is a detail the granted level must not give away: the event goes out with its id
    // but without this text.
    busy.summary.set("Secret");
    storeFreeBusyRows(db, {busy});
    TCliP2PCntrl::AccessNotificationMarker granted(db, "zB");
    granted.save();
    deliver(*channel, granted);
    ASSERT_TRUE(waitUntil([&] { return !granted.exists(); }));

    // The contact is gone by the time the next notification is sent.
    raw("DELETE FROM Contacts WHERE ContactID='" + contactId + "'");
    // The level is looked up when the request is built, so a missing contact gives None, and the
    // calendar data is left out with it.
    TCliP2PCntrl::AccessNotificationMarker gone(db, "zB");
    gone.init(gone.getType(), db, "zB", std::to_string(std::stoll(granted.getTimestamp()) + 1), "");
    gone.save();
    deliver(*channel, gone);
    ASSERT_TRUE(waitUntil([&] { return !gone.exists(); }));

    ASSERT_EQ(2u, peer->arrivals.size());
    const std::string first = peer->arrivals.texts()[0];
    EXPECT_NE(std::string::npos, first.find("<RemoteAccess>FreeBusy</RemoteAccess>")) << first;
    EXPECT_NE(std::string::npos, first.find("<EventID>mine</EventID>")) << first;
    EXPECT_EQ(std::string::npos, first.find("Secret")) << first;
    const std::string second = peer->arrivals.texts()[1];
    EXPECT_NE(std::string::npos, second.find("<RemoteAccess>None</RemoteAccess>")) << second;
    EXPECT_EQ(std::string::npos, second.find("BuddyData")) << second;
}

}
