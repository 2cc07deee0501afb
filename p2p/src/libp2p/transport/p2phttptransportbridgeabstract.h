#pragma once
#include "transport/p2phttptransportbridgecallbackinterface.h"

#include <memory>
#include <string>

class P2PHttpRequest;

// How the services reach the runtime's HTTP function.
class P2PHttpTransportBridgeAbstract
{
public:
    virtual ~P2PHttpTransportBridgeAbstract() = default;

    // False when the request could not be handed on; the reply comes later.
    virtual bool SendHttpRequest(const std::string& command, const std::string& method,
                                 const TSerialXML::Leaf* body,
                                 const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback,
                                 const std::shared_ptr<TSerialXML::Leaf>& reply) = 0;
    // Sends the request with a new reply record of its own.
    virtual bool Send(const P2PHttpRequest& request);
};
