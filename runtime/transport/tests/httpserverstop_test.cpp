#include "base/tstoprequest.h"
#include "base/ttimings.h"
#include "command/tcommandstatus.h"
#include "command/tifcommand.h"
#include "transport/ttransporthttpserversiderx.h"
#include "transport/ttransporthttpserversidetx.h"
#include "transporttestsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {
// What the long request has come to (0 not begun, 1 running, 2 ended by the
// stop, 3 otherwise), and the test's own end of it.
struct LongState
{
    std::atomic<int> state{0};
    std::atomic<bool> letGo{false};
};

// Lets the long request go when the test ends, also by a failed assertion:
// a close that waits for it then ends at once, not after its minute.
struct LetGoAtEnd
{
    explicit LetGoAtEnd(LongState& state) : _state(state) {}
    ~LetGoAtEnd() { _state.letGo = true; }
    LongState& _state;
};

// Answers "/Long" after a stop is asked of it, once let go, or after a
// minute: a long listing that looks at the stop now and then.
class LongVerb : public TIfCommand::Verb
{
public:
    explicit LongVerb(LongState& state) : Verb("POST", true), _state(state) {}
    int execute(TIfCommand::Noun*, TRequest&, TResponse&) override
    {
        _state.state = 1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!TStopRequest::current() && !_state.letGo && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        _state.state = TStopRequest::current() ? 2 : 3;
        return StatusFail;
    }

private:
    LongState& _state;
};

struct LongServerParts
{
    TTransportHttpServerSideRx rx{"UISVR", 0};
    TTransportHttpServerSideTx tx{"UISVR", 0};
};

class LongServer : public LongServerParts, public TIfCommand
{
public:
    explicit LongServer(LongState& state) : TIfCommand("Long", &rx, &tx, 1), _state(state)
    {
        createServer();
        Initialize();
        Start();
    }
    ~LongServer() override { Stop(); }

protected:
    void registerCommands() override { addVerb("/Long", new LongVerb(_state)); }

private:
    LongState& _state;
};
}

// Closing the server asks the requests it serves to stop: a long one ends
// then, and the close does not wait for it to run its course.
TEST(HttpServerStopTest, StoppingTheServerEndsALongRequestInsteadOfWaitingForIt)
{
    LongState state;
    auto server = std::make_unique<LongServer>(state);
    ASSERT_TRUE(waitUntil([&] { return server->rx.isOpen() && server->rx.getPort() != 0; }));
    const uint16_t port = server->rx.getPort();
    auto answer = std::async(std::launch::async, [port] {
        return rawExchange(port, "POST /Long HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                     "\r\nContent-Length: 20\r\n\r\n<TMsg><TReq/></TMsg>");
    });
    ASSERT_TRUE(waitUntil([&] { return state.state.load() == 1; })) << "the request did not start";

    auto stopped = std::async(std::launch::async, [&] { server->Stop(); });
    const LetGoAtEnd letGo(state);
    // Far below the request's own minute, far above a close on a loaded machine.
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the close waits for the request";
    EXPECT_EQ(state.state.load(), 2) << "the request saw the stop";
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    server.reset();
}
