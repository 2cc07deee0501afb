#include "core/ttaskbarclient.h"

#include "base/ttimings.h"
#include "command/tifcommand.h"
#include "command/ttransportmemrx.h"
#include "command/ttransportmemtx.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// The shell's side: receives crosswise and records what each verb read.
// Made before the server and gone after it.
struct ShellChannels
{
    TTransportMemRx _rx{TTaskbarClient::kShellReads};
    TTransportMemTx _tx{TTaskbarClient::kShellWrites};
};

// Bases are built in the order written and destroyed in reverse. With the channels first, the
// pointers given to TIfCommand refer to finished objects and stay valid until it is gone.
class ShellStandIn : private ShellChannels, public TIfCommand
{
public:
    ShellStandIn() : TIfCommand("TaskbarSvr", &_rx, &_tx, 0)
    {
        createServer();
    }
    // Stopped here, while the list and its mutex still exist, because the verbs write to them.
    ~ShellStandIn() override { Stop(); }

    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _seen;
    }
    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _seen.push_back(text);
    }

protected:
    class StateVerb : public Verb
    {
    public:
        explicit StateVerb(ShellStandIn& shell) : Verb("POST", true), _shell(shell) {}
        int execute(Noun*, TRequest& request, TResponse&) override
        {
            TTaskbarClient::StateChangeXML body;
            request.getBody(&body);
            // The state is noted twice, as the number from the parsed body and as the text at its
            // path, so 18 gives "state:18:CONNECTED".
            _shell.add("state:" + std::to_string(body.state.get()) + ":" +
                       request.getValue("/TMsg/TReq/StateChange/State"));
            return 200;
        }
        ShellStandIn& _shell;
    };
    class ShowVerb : public Verb
    {
    public:
        explicit ShowVerb(ShellStandIn& shell) : Verb("POST", true), _shell(shell) {}
        int execute(Noun*, TRequest&, TResponse&) override
        {
            _shell.add("show");
            return 200;
        }
        ShellStandIn& _shell;
    };
    void registerCommands() override
    {
        addVerb("StateChangeNotif", new StateVerb(*this));
        addVerb("ShowUI", new ShowVerb(*this));
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _seen;
};

}

TEST(TaskbarClientTest, NotificationsReachTheShellInOrderAndUnknownOnesDoNotBlock)
{
    ShellStandIn shell;
    ASSERT_TRUE(shell.Initialize());
    shell.Start();
    TTaskbarClient client("User0001");
    ASSERT_TRUE(client.Initialize());
    client.Start();

    client.sendRequest(std::unique_ptr<TRequest>(new TTaskbarClient::StateChangeRequest(18)));
    client.sendRequest(std::unique_ptr<TRequest>(new TTaskbarClient::StateChangeRequest(19)));
    TContact invitee;
    client.sendRequest(std::unique_ptr<TRequest>(new TTaskbarClient::RunOutOfTokens(invitee)));
    client.sendRequest(std::unique_ptr<TRequest>(new TTaskbarClient::ShowUIRequest()));
    ASSERT_TRUE(waitUntil([&] { return shell.seen().size() == 3; }));
    const std::vector<std::string> seen = shell.seen();
    EXPECT_EQ(seen[0], "state:18:CONNECTED");
    EXPECT_EQ(seen[1], "state:19:INCOMING");
    EXPECT_EQ(seen[2], "show");
}

