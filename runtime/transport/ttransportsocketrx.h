#pragma once
#include "transport/tlistenerslot.h"
#include "base/tsocket.h"
#include "command/ttransportrx.h"

#include <cstdint>
#include <memory>
#include <mutex>

// Receives NUL-ended messages over TCP connections on the loopback address,
// one connection after the other. Every message of a connection is handed
// on, in order; a connection that sends nothing more within the read
// time-out, or more than the size cap, is dropped. A connection whose sending
// end is still held by another user (or cannot be found) is closed unread;
// one whose sender has closed its end already is read, as the system keeps
// no owner of a closed end.
class TTransportSocketRx : public TTransportRx
{
public:
    // port 0 takes a free port (see getPort once open).
    TTransportSocketRx(uint16_t port, const std::string& name);

    bool receive() override;
    void interrupt() override;
    uint16_t getPort() const { return _port; }

    static const std::size_t ChunkSize = 1024;

protected:
    bool doOpen() override;
    bool doClose() override;

private:
    // Reads the connection to its end; false when it ended inside a message.
    bool readMessages(TSocket& connection);

    uint16_t _port;
    const uint16_t _configuredPort;
    TListenerSlot _listener;
};
