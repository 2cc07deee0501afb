#pragma once
#include "base/tmemorycounter.h"
#include "core/networkconnectioncallbackinterface.h"
#include "log/tloggerptr.h"
#include "transport/p2pmessagequeue.h"

// The queue of every received message: it observes the connections and keeps
// each message it gets for TTimings::P2PIncomingMessageLifetime from its
// arrival, logging each one that expires unprocessed.
class P2PIncomingMessageQueue : public P2PMessageQueue, public NetworkConnectionCallbackInterface
{
public:
    P2PIncomingMessageQueue();

    // A received message must name its source and destination peers; the
    // connection rejects any that does not before it gets here.
    void Push(const std::shared_ptr<P2PMessage>& message, apr_time_t time) override;

    // Re-stamps the message's expiry from now and queues it by that time.
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override;
    void OnConnectionAuthenticated(std::shared_ptr<NetworkConnection> connection) override {}

protected:
    void OnExpired(const std::shared_ptr<P2PMessage>& message) override;

private:
    TMemoryCounter _counter;
    TLoggerPtr _logger;
};
