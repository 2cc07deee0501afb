#pragma once
#include "base/tmsqqueue.h"
#include "core/p2ptransportcallbackinterface.h"

#include <string>

// The receiver a peer receive transport registers for its service id: it
// decrypts the "SingleEntry" of every peer message for that service and
// queues the text with the network user id its peer message came from, for
// the sender checks of the servers above. Runs on the peer library's threads.
class TTransportP2PMessageReceiver : public P2PTransportCallbackInterface
{
public:
    struct Entry
    {
        std::string text;
        std::string sourceUserId;
    };
    using Queue = TMsqQueue<Entry>;

    // queue outlives the receiver (both belong to the receive transport).
    explicit TTransportP2PMessageReceiver(Queue& queue) : _queue(queue) {}

    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override;

    static constexpr const char* kElementName = "SingleEntry";

private:
    Queue& _queue;
};
