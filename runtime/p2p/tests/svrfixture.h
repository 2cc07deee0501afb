/*
 * Runs a control-plane server against an in-memory binding and lets a test question it like a
 * peer. A request goes through a sending peer transport, is picked out of the binding's recorded
 * messages, gets its source user and is handed to the server's receiver. The answer leaves through
 * a channel of the binding into a memory pipe, which a pump thread reads into the answer log; ask
 * waits for that log to grow. The pump starts before the server and stops after it, so the pipe
 * has a reader as long as the server can answer.
 */
#pragma once
// The control-plane server of user "zA" over a peer receiver of a binding
// without a library: requests reach it as peer messages from a source the
// test names, and its answers, sent through the binding's channels, are
// collected in order.
#include "buddyfixture.h"
#include "cntrltestsupport.h"
#include "command/ttransportmemrx.h"
#include "command/ttransportmemtx.h"
#include "p2p/tsvrp2pcntrl.h"
#include "p2p/ttransportp2ptx.h"
#include "tables/thistorytable.h"
#include "twaituntil.h"
#include "webservice/tclizorbelserver.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline std::string uniqueName(const std::string& base)
{
    // One counter serves all bases, so pipes of different fixtures in a process do not meet: first
    // calls with "answers." and then "quiet." give answers.1 and quiet.2.
    static std::atomic<int> counter{0};
    return base + std::to_string(++counter);
}

// A binding whose channels are started and send to one memory pipe.
class AnsweringBinding : public RecordingBinding
{
public:
    const std::string answers = uniqueName("answers.");

    // Members are destroyed in reverse order, so _quiet would go before the map. Emptying the map
    // here drops its channels while the _quiet they point to still exists.
    ~AnsweringBinding() override { channelsMade.clear(); }

    std::shared_ptr<TCliP2PCntrl> getUserChannel(const std::string& userId, const std::string& zorbelId) override
    {
        std::lock_guard<std::mutex> guard(_channelsMutex);
        // The lookup creates an empty entry that the first request fills with a started channel.
        // Later requests for the same zorbelId get that channel back, even if they name another
        // userId.
        std::shared_ptr<TCliP2PCntrl>& channel = channelsMade[zorbelId];
        if (!channel) {
            channel = std::make_shared<TCliP2PCntrl>(*this, userId, TPipeNameCache("zA"), TPipeNameCache(zorbelId),
                                                     &_quiet, std::make_shared<TTransportMemTx>(answers));
            channel->Initialize();
            channel->Start();
        }
        return channel;
    }

    std::map<std::string, std::shared_ptr<TCliP2PCntrl>> channelsMade;

private:
    std::mutex _channelsMutex;
    TTransportMemRx _quiet{uniqueName("quiet.")};
};

// The answers that reach the memory pipe: status of the first element and text.
class AnswerLog : public TTransportRx::Listener
{
public:
    AnswerLog() : Listener("Zorbel.Test.Answers") {}
    // Messages without a result element are turned away, so the log's size counts answers and not
    // whatever else comes down the pipe.
    bool accept(TCommandMsgBase& message) override { return message.count("/TMsg/TRes") > 0; }
    void onMessage(TCommandMsgBase& message) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // Status and text are added under one lock, which keeps index i pointing at the same
        // answer in both lists.
        _statuses.push_back(message.getStatus(0));
        _texts.push_back(message.toString());
    }
    size_t size()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _statuses.size();
    }
    int status(size_t i)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _statuses.at(i);
    }
    std::string text(size_t i)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _texts.at(i);
    }

private:
    std::mutex _mutex;
    std::vector<int> _statuses;
    std::vector<std::string> _texts;
};

// Counts the log uploads instead of making them.
class CountingServer : public TSvrP2PCntrl
{
public:
    using TSvrP2PCntrl::TSvrP2PCntrl;
    // Stopping here, and not in the base destructor, matters because uploadLogs is virtual: once
    // this destructor has ended, a call would no longer reach the counting override, and its
    // members would be gone.
    ~CountingServer() override { Stop(); }
    void uploadLogs(const std::string& email) override
    {
        ++uploads;
        lastEmail = email;
    }
    std::atomic<int> uploads{0};
    std::string lastEmail;
};

class ServerTest : public CntrlDatabaseTest
{
protected:
    void SetUp() override
    {
        CntrlDatabaseTest::SetUp();
        TCliZorbelServer::registerPendingActionFactories();
        binding.addLocalUser(db, "zA", {}, {});
        _answersRx = std::make_unique<TTransportMemRx>(binding.answers);
        _answersRx->addListener(&answers);
        // Set before the thread starts; otherwise the loop could see false on its first check and
        // end without reading an answer.
        _pumping = true;
        _pump = std::thread([this] {
            while (_pumping)
                _answersRx->receive();
        });
        _pipe = binding.createTransport(false, "zA", TP2P::USER_PIPE, "zAUserPipe");
        // The server gets a bare pointer to the receiver that _pipe owns, so _pipe has to outlive
        // it; TearDown therefore destroys the server explicitly.
        server = std::make_unique<CountingServer>(binding, db, dynamic_cast<TTransportRx*>(_pipe.get()), &seams);
        ASSERT_TRUE(server->Initialize());
        server->Start();
        ASSERT_TRUE(_pipe->isOpen());
    }

    void TearDown() override
    {
        server.reset();
        // The flag falls before the interrupt, so that the loop ends when receive returns instead
        // of waiting in it again. The listener is removed after the join, when no thread can be
        // calling it.
        _pumping = false;
        _answersRx->interrupt();
        _pump.join();
        _answersRx->removeListener(&answers);
        binding.channelsMade.clear();
        CntrlDatabaseTest::TearDown();
    }

    void declare() override
    {
        CntrlDatabaseTest::declare();
        mgr->registerSchema(db, THistoryTable::schema());
    }

    // Hands the request to the server as a peer message from source.
    void deliver(std::unique_ptr<TCommandMsgBase> request, const std::string& source)
    {
        TTransportP2PTx tx(binding, "zA", TP2P::USER_PIPE, "t");
        tx.send(std::move(request));
        std::shared_ptr<P2PMessage> message;
        {
            std::lock_guard<std::mutex> guard(binding.mutex);
            // Takes the newest recorded message, which is the request just sent as long as nothing
            // else sends through the binding meanwhile. The lock is released before delivery,
            // because a recording method called from the receiver would lock the same
            // non-recursive mutex.
            message = binding.sent.back().message;
        }
        message->Source().SetUserId(P2PUserId(source));
        binding.receivers.at("zAU")->OnIncomingMessage(message);
    }

    // The status of the answer to the request; -1 when none came.
    int ask(std::unique_ptr<TCommandMsgBase> request, const std::string& source)
    {
        // Read before delivery, since the answer may arrive at once. With 2 answers logged, ask
        // waits for a third and returns the status at index 2; it therefore expects no answer to
        // an earlier request to be still on its way.
        const size_t before = answers.size();
        deliver(std::move(request), source);
        if (!waitUntil([&] { return answers.size() > before; }))
            return -1;
        return answers.status(before);
    }

    std::string count(const std::string& table, const std::string& condition = "1")
    {
        // Rows whose deleted mark is NULL or 0 count as present. The condition is appended after
        // AND without parentheses, so one that contains OR has to bring its own.
        return raw("SELECT COUNT(*) FROM " + table + " WHERE (deleted IS NULL OR deleted=0) AND " + condition);
    }

    std::vector<int> actionsFor(const std::string& itemId) { return actionTypesFor(db, itemId); }

    // The user's request to the contact for free/busy, not answered yet.
    bool storeOutgoingRequest(const std::string& contactId)
    {
        TAccessRequest outgoing;
        outgoing.contactID = contactId;
        outgoing.requestBody.accessLevel.set(ACCESS_FREEBUSY);
        TXMLDoc row("");
        TSerialXML::toMessage(outgoing, row, "/");
        return TAccessRequestTable::DbEntry(db, TAccessRequest::OUTGOING, contactId).save(row);
    }

    AnsweringBinding binding;
    RecordingAddinSeams seams{binding};
    AnswerLog answers;
    std::unique_ptr<CountingServer> server;

private:
    std::unique_ptr<TTransportMemRx> _answersRx;
    std::atomic<bool> _pumping{false};
    std::thread _pump;
    std::shared_ptr<TTransport> _pipe;
};
