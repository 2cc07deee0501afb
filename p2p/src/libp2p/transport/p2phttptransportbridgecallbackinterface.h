#pragma once
#include "xml/tserialxml.h"

#include <memory>

// A service that sent a web-service request and waits for its reply.
class P2PHttpTransportBridgeCallbackInterface
{
public:
    virtual ~P2PHttpTransportBridgeCallbackInterface() = default;
    // The status of a request that could not be handed to the runtime; it
    // comes back at once, on the sender's thread, with no reply record.
    static constexpr long kNotSent = 0;
    // status is the service's HTTP-like code, passed on unchanged (200 to 299
    // mean success); reply holds what was read from the answer.
    virtual void OnServerReply(long status, const std::shared_ptr<TSerialXML::Leaf>& reply) = 0;
};
