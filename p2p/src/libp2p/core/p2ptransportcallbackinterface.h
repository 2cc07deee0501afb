#pragma once
#include <memory>

class P2PMessage;

// A receiver of the messages for the service under which it is registered.
class P2PTransportCallbackInterface
{
public:
    virtual ~P2PTransportCallbackInterface() = default;
    virtual void OnIncomingMessage(std::shared_ptr<P2PMessage> message) = 0;
};
