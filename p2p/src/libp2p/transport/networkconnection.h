#pragma once
#include "core/callbackstorageweak.h"
#include "core/networkconnectioncallbackinterface.h"
#include "core/networkconnectionsendfailureinterface.h"
#include "core/p2ppeerid.h"

#include <cstdint>
#include <memory>
#include <string>

class P2PGenericMessage;

// A connection to one remote peer. Its users never reconnect one that
// failed or closed: they discard it and make a new one.
class NetworkConnection : public CallbackStorageWeak<NetworkConnectionCallbackInterface>
{
public:
    virtual bool Connect() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsConnecting() = 0;
    virtual bool IsValid() = 0;
    virtual bool IsIncoming() = 0;
    virtual P2PPeerId GetPeerId() = 0;
    virtual int64_t GetLastUsed() = 0;
    virtual bool SendMessage(const std::shared_ptr<P2PGenericMessage>& message) = 0;
    virtual bool DropConnection() = 0;
    virtual bool DropIfExpired(int64_t threshold) = 0;
    virtual void KeepAlive(bool keepAlive) = 0;
    virtual void SetSendFailureCallback(const std::weak_ptr<NetworkConnectionSendFailureInterface>& callback) = 0;
    virtual std::string ToString() = 0;
};
