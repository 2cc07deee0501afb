#pragma once
#include "xml/tserialxml.h"

#include <memory>

// A service that sent a web-service request and waits for its reply.
class P2PHttpTransportBridgeCallbackInterface
{
public:
    virtual ~P2PHttpTransportBridgeCallbackInterface() = default;
    // status is the service's HTTP-like code, passed on unchanged; reply holds
    // what was read from the answer.
    virtual void OnServerReply(long status, const std::shared_ptr<TSerialXML::Leaf>& reply) = 0;
};
