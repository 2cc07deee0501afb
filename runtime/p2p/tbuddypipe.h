#pragma once
#include "base/tlock.h"
#include "command/txmlinterface.h"
#include "p2p/tpipenamecache.h"

#include <functional>
#include <memory>
#include <string>

class TP2P;
class TTransport;

// Keeps the pipe's transports alive from before the interface is made until
// after it is gone (listed as the first base).
struct TBuddyPipeTransports
{
    std::shared_ptr<TTransport> rx;
    std::shared_ptr<TTransport> tx;
};

// The channel over which the peers sharing one user's free/busy data
// exchange their election messages: sends go to the group user's group
// address, arrivals wait in the receive transport until poll(). There is
// no receiving thread.
class TBuddyPipe : private TBuddyPipeTransports, public TXMLInterface
{
public:
    class BuddyPipeMsg;
    class HelloMsg;
    class HeartbeatMsg;
    class Listener;
    // What a received message is handed to: the group of the local user.
    class Target;
    // The group of (local user id, group user's network user id); null when
    // the local user is gone.
    using GroupFinder = std::function<std::shared_ptr<Target>(const std::string&, const std::string&)>;

    TBuddyPipe(TP2P& binding, const std::string& localUserId, const TPipeNameCache& groupUser, GroupFinder finder);
    ~TBuddyPipe() override;

    // Sends and destroys the message; failures stay with the transport.
    void send(std::unique_ptr<BuddyPipeMsg> message);
    // Delivers at most one queued message.
    void poll();

protected:
    bool OnInitialize() override;
    bool OnStart() override;
    void OnStop() override;

private:
    static TBuddyPipeTransports makeTransports(TP2P& binding, TPipeNameCache groupUser);

    std::unique_ptr<Listener> _listener;
    TLock _lock;
};
