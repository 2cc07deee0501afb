#pragma once
#include <memory>

class P2PGenericMessage;

// The one observer of a connection's failed sends; when it is alive it
// alone decides what becomes of the message.
class NetworkConnectionSendFailureInterface
{
public:
    virtual ~NetworkConnectionSendFailureInterface() = default;
    virtual void OnFailedSend(std::shared_ptr<P2PGenericMessage> message) = 0;
};
