/*
 * Runs command endpoints against each other over in-memory channels and checks order, time-outs,
 * filtering, stopping and the reopening of receivers. In a Link, a transaction sent by the client
 * travels to EchoVerb on the server, and its answer or time-out comes back as one line in a
 * Results. A Gate holds a verb in execution, so that a test can act while a request is in flight.
 * The work happens on the interfaces' own threads, so tests poll with waitUntil. Tests built on
 * Link declare gate and results before it, so that both outlive the threads using them.
 */
#include "base/tstoprequest.h"
#include "base/ttimings.h"
#include "command/tifcommand.h"
#include "command/ttransportmemrx.h"
#include "command/ttransportmemtx.h"
#include "commandtestsupport.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>

namespace {
// One counter serves all bases, so no two calls in a process share a number: the first calls with
// "order.srv" and "order.cli" give "order.srv1" and "order.cli2". This keeps channels and loggers
// of different tests apart.
std::string unique(const std::string& base)
{
    static std::atomic<int> counter{0};
    return base + std::to_string(++counter);
}

// Lets a verb wait until the test releases it.
class Gate
{
public:
    // Counts the caller in before blocking, so that waiting() tells a test the verb has arrived.
    // The gate never closes again: a call after open() is counted but returns at once, because the
    // predicate is tested before sleeping.
    void wait()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        ++_waiting;
        _changed.notify_all();
        _changed.wait(lock, [this] { return _open; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _open = true;
        _changed.notify_all();
    }
    // The number of wait() calls so far, not of threads blocked now; opening the gate does not
    // lower it.
    int waiting()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _waiting;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _open = false;
    int _waiting = 0;
};

// A pause far longer than a stop takes on a loaded machine, and short
// enough that one the stop does not end fails its test soon (the stop, and
// so the test, waits it out): counts its start, and its end by a stop.
const int64_t kUntilStoppedPause = 20LL * 1000000;
// Never reset, and raised from interface threads: a test must compare them with values it read
// before sending.
std::atomic<int> g_pauses{0};
std::atomic<int> g_pausesEndedByStop{0};
void pauseUntilStopped()
{
    // Counted before the pause begins, so a test can wait for this count and then stop the module
    // while the thread is pausing.
    ++g_pauses;
    if (TStopRequest::pause(kUntilStoppedPause))
        ++g_pausesEndedByStop;
}

// Answers with <Echo> holding the request's "Label"; waits at the gate for
// the label "slow" and pauses until stopped for "pause".
class EchoVerb : public TIfCommand::Verb
{
public:
    // The gate is borrowed and may be null; then the label "slow" is answered at once like any
    // other.
    explicit EchoVerb(Gate* gate = nullptr) : Verb("POST", true), _gate(gate) {}
    int execute(TIfCommand::Noun*, TRequest& request, TResponse& response) override
    {
        const std::string label = request.getValue("/TMsg/TReq/Label");
        if (label == "slow" && _gate)
            _gate->wait();
        if (label == "pause")
            pauseUntilStopped();
        std::unique_ptr<TCommandMsgBase> echo(new TCommandMsgBase());
        const std::string text = "<Echo>" + label + "</Echo>";
        // The length includes the terminating NUL: label "b" makes 14 characters and passes 15.
        // The label goes in unescaped, so it must hold no markup characters.
        echo->fromBuffer(text.c_str(), static_cast<int>(text.size() + 1));
        response.setBodyXML(echo.get());
        return 200;
    }

private:
    Gate* _gate;
};

// Transactions add lines from interface threads while the test thread polls, hence the mutex.
// lines() returns a copy, so callers can index it without holding the lock.
class Results
{
public:
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _lines.push_back(line);
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _lines;
    }
    std::size_t size() { return lines().size(); }

private:
    std::mutex _mutex;
    std::vector<std::string> _lines;
};

// Records "<label>:<status>:<echo>" on an answer and "<label>:408" on a time-out.
class EchoTransaction : public TXMLInterface::Client::Transaction
{
public:
    // The base is initialised before the members, so the message is built by a static function
    // from the parameter, not from _label.
    EchoTransaction(const std::string& label, int64_t timeout, Results* results, bool async = false)
        : Transaction(request(label, async), timeout), _label(label), _results(results) {}

    // Records the label sent and the echo received side by side, so an answer given to the wrong
    // transaction shows: "b:200:slow" instead of "b:200:b".
    void onResponse(TCommandMsgBase& response) override
    {
        _results->add(_label + ":" + std::to_string(response.getStatus(0)) + ":"
                      + response.getValue("/TMsg/TRes/Echo"));
    }
    void onTimeout() override { _results->add(_label + ":408"); }

private:
    static std::unique_ptr<TCommandMsgBase> request(const std::string& label, bool async)
    {
        std::unique_ptr<TCommandMsgBase> message(new TRequest("/Echo", "POST"));
        // Added below the first element, the request, which is where EchoVerb reads it as
        // "/TMsg/TReq/Label".
        message->addChild(message->getElementPath(0), "Label", label);
        if (async)
            message->setAsync();
        return message;
    }

    std::string _label;
    Results* _results;
};

// A command server answering "/Echo" on its own memory channels.
class EchoServer : public TIfCommand
{
public:
    EchoServer(const std::string& name, TTransportRx* rx, TTransportTx* tx, Gate* gate)
        : TIfCommand(name, rx, tx, 0), _gate(gate)
    {
        createServer();
    }
    // Stops while the object is still whole: by the time a base destructor runs, this class's
    // overrides and _gate are gone.
    ~EchoServer() override { Stop(); }

protected:
    void registerCommands() override { addVerb("/Echo", new EchoVerb(_gate)); }

private:
    Gate* _gate;
};

// An endpoint with a client and a server thread for its responses.
class EchoClient : public TIfCommand
{
public:
    // Pass withServer as false where another endpoint's server already reads the same receiver, or
    // where the endpoint is never started.
    EchoClient(const std::string& name, TTransportRx* rx, TTransportTx* tx, bool filter,
               bool withServer = true)
        : TIfCommand(name, rx, tx, 0)
    {
        if (withServer)
            createServer();
        setClient(std::unique_ptr<TXMLInterface::Client>(new TIfCommand::Client(*this, filter, false)));
    }
    ~EchoClient() override { Stop(); }
};

// Two channels and the endpoints on them.
struct Link
{
    // The channels cross over: serverTx writes to clientIn, which clientRx reads, and clientTx
    // writes to serverIn, which serverRx reads. Both endpoints are running when the constructor
    // returns, so a test can send at once.
    explicit Link(const std::string& base, Gate* gate = nullptr, bool filter = false)
        : serverIn(unique(base + ".srv")), clientIn(unique(base + ".cli")),
          serverRx(serverIn), serverTx(clientIn), clientRx(clientIn), clientTx(serverIn),
          server(unique("Srv"), &serverRx, &serverTx, gate),
          client(unique("Cli"), &clientRx, &clientTx, filter)
    {
        server.Initialize();
        server.Start();
        client.Initialize();
        client.Start();
    }

    // The order of these members matters. The transports are built from the names, and the
    // endpoints hold pointers to the transports, so the endpoints come last and are destroyed, and
    // thereby stopped, first.
    std::string serverIn, clientIn;
    TTransportMemRx serverRx;
    TTransportMemTx serverTx;
    TTransportMemRx clientRx;
    TTransportMemTx clientTx;
    EchoServer server;
    EchoClient client;
};

// For transactions that should end by their answer; a 408 from one of them means that the answer
// did not come.
int64_t longTimeout()
{
    return 10 * 1000000;
}

// Takes ownership and converts to the base type that send() and sendAll() are given here; the
// pointer must come from new and belong to nobody else.
template <class T>
std::unique_ptr<TXMLInterface::Client::Transaction> owned(T* transaction)
{
    return std::unique_ptr<TXMLInterface::Client::Transaction>(transaction);
}
}

TEST(XmlInterface, ThreeQueuedTransactionsAreAnsweredInOrder)
{
    Gate gate;
    Results results;
    Link link("order", &gate);
    // Attached before the first send, so that the queueing messages checked below are captured.
    TLogCapture log(link.client.getClientName(), log4cxx::Level::getDebug());

    link.client.send(owned(new EchoTransaction("slow", longTimeout(), &results)));
    link.client.send(owned(new EchoTransaction("b", longTimeout(), &results)));
    link.client.send(owned(new EchoTransaction("c", longTimeout(), &results)));
    // From here the server thread is held inside the verb for "slow", so the state of the queue
    // can be examined without a race against its answer.
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return log.contains("adding command to queue. Item=1"); }));
    // One in flight: the others have not reached the server.
    EXPECT_FALSE(link.serverRx.hasPending());
    EXPECT_TRUE(log.contains("adding command to queue. Item=0"));
    gate.open();

    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
    // Comparing the whole list checks the order as well as that nothing was answered twice.
    EXPECT_EQ((std::vector<std::string>{"slow:200:slow", "b:200:b", "c:200:c"}), results.lines());
}

// The pauses of an interface's threads (a verb's on the server thread, an
// answer's handling on the client's) end at its stop: the stop waits for none.
TEST(XmlInterface, AStopEndsThePausesOfItsThreadsWork)
{
    class PausingTransaction : public EchoTransaction
    {
    public:
        using EchoTransaction::EchoTransaction;
        void onResponse(TCommandMsgBase& response) override
        {
            // The answer is recorded first; the pause then holds the client endpoint's thread.
            EchoTransaction::onResponse(response);
            pauseUntilStopped();
        }
    };
    struct Case
    {
        const char* label;
        bool pausingAnswer;
        bool stopServer;  // else the client's endpoint
    };
    // In the first case the label makes the verb pause and the server is stopped; in the second
    // the verb answers at once, the answer's handling pauses, and the client's endpoint is
    // stopped.
    const Case cases[] = {{"pause", false, true}, {"a", true, false}};
    for (const Case& c : cases) {
        Results results;
        Link link(std::string("pause.") + c.label);
        // Read before the send, since the counters carry over from the case before.
        const int before = g_pausesEndedByStop;
        const int started = g_pauses;
        if (c.pausingAnswer)
            link.client.send(owned(new PausingTransaction(c.label, longTimeout(), &results)));
        else
            link.client.send(owned(new EchoTransaction(c.label, longTimeout(), &results)));
        ASSERT_TRUE(waitUntil([&] { return g_pauses > started; })) << c.label;
        // The cast gives both branches a common type: EchoServer and EchoClient are siblings, and
        // neither converts to the other.
        TModule& stopped = c.stopServer ? static_cast<TModule&>(link.server) : link.client;
        // Stopping on another thread lets the wait for it be bounded. The future's destructor
        // still blocks until Stop() returns.
        auto stop = std::async(std::launch::async, [&] { stopped.Stop(); });
        // Not the next case after a failure: it would wait out its pause too.
        ASSERT_EQ(std::future_status::ready, stop.wait_for(std::chrono::microseconds(kUntilStoppedPause / 2)))
            << c.label;
        stop.get();
        EXPECT_EQ(before + 1, g_pausesEndedByStop) << c.label;
    }
}

TEST(XmlInterface, TransactionsSentAsOneRunInTheirOrderBehindTheOneInFlight)
{
    Gate gate;
    Results results;
    // A filtering client: the answers must carry its name back.
    Link link("batch", &gate, true);

    // An empty batch is reported as false, as nothing was sent.
    EXPECT_FALSE(link.client.sendAll(std::vector<std::unique_ptr<TXMLInterface::Client::Transaction>>()));
    link.client.send(owned(new EchoTransaction("slow", longTimeout(), &results)));
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    std::vector<std::unique_ptr<TXMLInterface::Client::Transaction>> batch;
    batch.push_back(owned(new EchoTransaction("b", longTimeout(), &results)));
    // A null entry is passed over: the batch still reports true, and "b", "c" and "d" all run.
    batch.push_back(nullptr);
    batch.push_back(owned(new EchoTransaction("c", longTimeout(), &results)));
    batch.push_back(owned(new EchoTransaction("d", longTimeout(), &results)));
    EXPECT_TRUE(link.client.sendAll(std::move(batch)));
    // Sent while the gate is still closed, so "e" has to queue behind the whole batch.
    link.client.send(owned(new EchoTransaction("e", longTimeout(), &results)));
    gate.open();

    ASSERT_TRUE(waitUntil([&] { return results.size() == 5; }));
    EXPECT_EQ((std::vector<std::string>{"slow:200:slow", "b:200:b", "c:200:c", "d:200:d", "e:200:e"}),
              results.lines());
}

TEST(XmlInterface, ATimedOutTransactionGets408AndItsLateAnswerIsDropped)
{
    Gate gate;
    Results results;
    Link link("late", &gate);
    TLogCapture log(link.client.getClientName(), log4cxx::Level::getWarn());

    // The gate stays closed beyond this short time-out, so the transaction can only end as 408.
    link.client.send(owned(new EchoTransaction("slow", 100000, &results)));
    link.client.send(owned(new EchoTransaction("b", longTimeout(), &results)));
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    EXPECT_EQ("slow:408", results.lines()[0]);
    // "b" is in flight now; the slow answer comes only after this.
    gate.open();

    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    // The late answer to "slow" leaves the server before that to "b". Taken for the one in flight,
    // it would have been recorded as "b:200:slow".
    EXPECT_EQ("b:200:b", results.lines()[1]);
    EXPECT_TRUE(log.contains("dropped", "WARN"));
}

TEST(XmlInterface, ALateAnswerWithNothingInFlightIsDropped)
{
    Gate gate;
    Results results;
    Link link("idle", &gate);
    TLogCapture log(link.client.getClientName(), log4cxx::Level::getWarn());

    link.client.send(owned(new EchoTransaction("slow", 50000, &results)));
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    gate.open();
    // The log is the only sign to wait for, because a dropped answer adds no line to the results.
    ASSERT_TRUE(waitUntil([&] { return log.contains("late response dropped", "WARN"); }));
    EXPECT_EQ(std::vector<std::string>{"slow:408"}, results.lines());
}

TEST(XmlInterface, ASlowVerbDoesNotBlockAnotherEndpoint)
{
    Gate gate;
    Results slowResults;
    Results fastResults;
    Link slow("slowside", &gate);
    // Both servers share the gate, but only the label "slow" waits at it, so "quick" passes.
    Link fast("fastside", &gate);

    slow.client.send(owned(new EchoTransaction("slow", longTimeout(), &slowResults)));
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    fast.client.send(owned(new EchoTransaction("quick", longTimeout(), &fastResults)));
    ASSERT_TRUE(waitUntil([&] { return fastResults.size() == 1; }));
    EXPECT_EQ("quick:200:quick", fastResults.lines()[0]);
    // Still empty, which shows that "quick" was answered while the other server was held.
    EXPECT_EQ(0u, slowResults.size());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return slowResults.size() == 1; }));
}

TEST(XmlInterface, AnAsyncTransactionEndsAtOnceAndTheNextFollows)
{
    Results results;
    Link link("async");
    link.client.send(owned(new EchoTransaction("fire", longTimeout(), &results, true)));
    link.client.send(owned(new EchoTransaction("b", longTimeout(), &results)));
    // Only "b" leaves a line: the asynchronous "fire" gets neither an answer nor a time-out
    // recorded.
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(std::vector<std::string>{"b:200:b"}, results.lines());
}

TEST(XmlInterface, FilteringClientsOnOneReceiverGetOnlyTheirOwnAnswers)
{
    const std::string serverIn = unique("shared.srv");
    const std::string clientIn = unique("shared.cli");
    TTransportMemRx serverRx(serverIn);
    TTransportMemTx serverTx(clientIn);
    TTransportMemRx sharedRx(clientIn);
    TTransportMemTx toServer(serverIn);
    EchoServer server(unique("Srv"), &serverRx, &serverTx, nullptr);
    EchoClient first(unique("First"), &sharedRx, &toServer, true);
    // Has no server of its own: the one in first reads the shared receiver, and the answers for
    // second arrive through it too.
    EchoClient second(unique("Second"), &sharedRx, &toServer, true, false);
    for (TModule* module : std::initializer_list<TModule*>{&server, &first, &second}) {
        module->Initialize();
        module->Start();
    }
    Results firstResults;
    Results secondResults;
    first.send(owned(new EchoTransaction("one", longTimeout(), &firstResults)));
    second.send(owned(new EchoTransaction("two", longTimeout(), &secondResults)));
    ASSERT_TRUE(waitUntil([&] { return firstResults.size() == 1 && secondResults.size() == 1; }));
    EXPECT_EQ("one:200:one", firstResults.lines()[0]);
    EXPECT_EQ("two:200:two", secondResults.lines()[0]);
}

TEST(XmlInterface, TheFilteringListenerAcceptsResponsesNamingItsClient)
{
    const std::string in = unique("filter.cli");
    TTransportMemRx rx(in);
    TTransportMemTx tx(unique("filter.srv"));
    // Never initialised or started; the test needs only its name and its client.
    EchoClient client(unique("F"), &rx, &tx, true, false);
    const std::string name = client.getClientName();
    struct Row { std::string text; bool accepted; };
    // The name must match whole or be followed by "#" and a number: "#17" passes, while "X#1"
    // shows that a common prefix is not enough. A request is refused even with the right name, and
    // so is a response without one.
    const Row table[] = {
        {"<TMsg><TRes/><Client>" + name + "</Client></TMsg>", true},
        {"<TMsg><TRes/><Client>" + name + "#17</Client></TMsg>", true},
        {"<TMsg><TRes/><Client>" + name + "X#1</Client></TMsg>", false},
        {"<TMsg><TRes/><Client>Zorbel.RT.IF.Other.CLI#1</Client></TMsg>", false},
        {"<TMsg><TRes/></TMsg>", false},
        {"<TMsg><TReq/><Client>" + name + "#1</Client></TMsg>", false},
    };
    class Probe : public TIfCommand::Client::Listener
    {
    public:
        using TIfCommand::Client::Listener::Listener;
    };
    // The downcast holds because EchoClient's constructor installs a TIfCommand::Client.
    Probe probe(static_cast<TIfCommand::Client&>(*client.getClient()));
    for (const Row& row : table)
        EXPECT_EQ(row.accepted, probe.accept(*parse(row.text))) << row.text;
}

namespace {
// Fails its first receive step; counts opens and closes.
class FlakyRx : public TTransportRx
{
public:
    explicit FlakyRx(bool openable = true) : TTransportRx("flaky", "FLAKY"), _openable(openable) {}
    bool receive() override
    {
        ++receives;
        // The count is raised first, so just the first call sees 1 and fails; later ones succeed
        // even after a reopen.
        if (receives == 1)
            return false;
        // Keeps the server's receive loop from spinning. As receive() returns this soon,
        // interrupt() has nothing to do.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    void interrupt() override {}
    // Atomic because the test reads the counts while the server's thread raises them.
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> receives{0};

protected:
    bool doOpen() override
    {
        ++opens;
        return _openable;
    }
    bool doClose() override
    {
        ++closes;
        return true;
    }

private:
    bool _openable;
};

// Has no transmitter, as its tests only watch the receiving side. The receiver is borrowed and
// must outlive the server.
class PlainServer : public TXMLInterface
{
public:
    PlainServer(const std::string& name, TTransportRx* rx) : TXMLInterface(name, rx, nullptr)
    {
        createServer();
    }
    ~PlainServer() override { Stop(); }
};
}

TEST(XmlInterface, AFailedReceiverIsClosedAndReopened)
{
    FlakyRx rx;
    PlainServer server(unique("Flaky"), &rx);
    server.Initialize();
    server.Start();
    // A second open shows the reopening, and a second receive shows that the server went back to
    // work after the failed one.
    ASSERT_TRUE(waitUntil([&] { return rx.opens >= 2 && rx.receives >= 2; }));
    EXPECT_GE(rx.closes.load(), 1);
}

TEST(XmlInterface, AReceiverThatNeverOpensIsReportedOnceAndStartGoesOn)
{
    FlakyRx rx(false);
    PlainServer server(unique("Closed"), &rx);
    TLogCapture log(server.GetName(), log4cxx::Level::getWarn());
    server.Initialize();
    server.Start();
    // The start waited for the first attempt only, not for the later ones
    // (one each reopen wait) that a full wait for an open receiver sees.
    EXPECT_LE(rx.opens.load(), 2);
    // The module counts as started even though its receiver is closed.
    EXPECT_TRUE(server.IsStarted());
    // One line at warning level or above, however many attempts fail.
    EXPECT_EQ(1u, log.lines().size());
    EXPECT_TRUE(log.contains("the server is not up: its receiving side flaky could not be opened", "ERROR"))
        << log.all();
    // It binds no port: nothing of listening or of another program.
    EXPECT_FALSE(log.contains("listen")) << log.all();
}

namespace {
// Opens, but takes a while to; receives nothing.
class SlowRx : public TTransportRx
{
public:
    SlowRx() : TTransportRx("slow", "SLOW") {}
    bool receive() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    void interrupt() override {}

protected:
    bool doOpen() override
    {
        // Long enough that a start which did not wait for the opening would return with the
        // receiver still closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
    }
    bool doClose() override { return true; }
};
}

// A restart (the web client's, the peer interfaces') finds its receiver
// closed by the stop: only this start's own attempt tells whether it opens.
TEST(XmlInterface, ARestartWhoseReceiverOpensSaysNothing)
{
    SlowRx rx;
    PlainServer server(unique("Restarted"), &rx);
    TLogCapture log(server.GetName(), log4cxx::Level::getWarn());
    server.Initialize();
    server.Start();
    // Checked without polling: Start() itself must have waited for the opening.
    ASSERT_TRUE(rx.isOpen());
    // Two rounds, so that a start following a restart is covered as well as one following the
    // first start.
    for (int i = 0; i < 2; ++i) {
        server.Stop();
        ASSERT_FALSE(rx.isOpen());
        server.Start();
        EXPECT_TRUE(rx.isOpen());
    }
    EXPECT_TRUE(log.lines().empty()) << log.all();
}
