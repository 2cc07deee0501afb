#pragma once
#include "command/ttransport.h"

#include <cstddef>
#include <memory>

class TCommandMsgBase;

// A sending transport: writes each message's XML text followed by one NUL.
class TTransportTx : public TTransport
{
public:
    TTransportTx(const std::string& address, const std::string& id);

    // Takes the message over; it is gone when this returns.
    virtual void send(std::unique_ptr<TCommandMsgBase> message);
    virtual void sendData(const char* bytes, std::size_t length) = 0;
    // For an interface that stops: a send in progress that waits on its far
    // side ends at once, and later ones end unsent, until resume. Nothing
    // for transports whose sends never wait long.
    virtual void interrupt() {}
    virtual void resume() {}
};
