#pragma once
#include "core/callbackindexedstorageweak.h"
#include "core/hostname.h"
#include "core/messagetrackercallbackinterface.h"
#include "core/p2ptransportcallbackinterface.h"
#include "core/port.h"

#include <cstdint>
#include <memory>
#include <string>

class P2PMessage;

// How the library's users send peer messages, and where they register one
// receiver or more per service id (the key is the service id's text).
class P2PTransport : public CallbackIndexedStorageWeak<P2PTransportCallbackInterface>
{
public:
    // Routes the message to its peer, its user's peers, or the catch-all
    // queue; true when it was taken.
    virtual bool Send(const std::shared_ptr<P2PMessage>& message) = 0;
    // Sends the message with a new receipt id (returned); tracker hears
    // whether it was delivered within timeoutSeconds.
    virtual UniqueMessageId SendWithReceipt(const std::shared_ptr<P2PMessage>& message,
                                            const std::shared_ptr<MessageTrackerCallbackInterface>& tracker,
                                            int32_t timeoutSeconds) = 0;
    // Connections opened afterwards go through the proxy's tunnel.
    virtual void SetProxy(const Hostname& host, const Port& port, int sendHostHeader,
                          const std::string& extraHeaderLine) = 0;
    virtual void ClearProxy() = 0;
    virtual void DropAllConnections() = 0;
};
