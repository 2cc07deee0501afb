#pragma once
#include "core/callbackstorageweak.h"
#include "core/networkconnectionstatusinterface.h"

// What tells the library's components about connectivity: its observers,
// held weakly, and the last state it saw.
class NetworkConnectionStatusProvider : public CallbackStorageWeak<NetworkConnectionStatusInterface>
{
public:
    virtual bool IsConnected() = 0;
};
