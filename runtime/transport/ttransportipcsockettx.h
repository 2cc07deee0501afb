#pragma once
#include "base/tthrottledline.h"
#include "command/ttransporttx.h"

#include <cstdint>

// Sends each message to another process of the same user: listens on the
// data port, writes the port into the receiver's named pipe, and writes the
// message on the connection the receiver makes. Connections of other users
// on the data port are closed unread, logged once a period with their count.
// Its waits (a busy or missing pipe, the data connection) end at once when
// the sending thread's work is asked to stop (TStopRequest): unsent.
class TTransportIPCSocketTx : public TTransportTx
{
public:
    // port 0 takes a free port for each exchange.
    TTransportIPCSocketTx(const std::string& name, uint16_t port);

    void sendData(const char* bytes, std::size_t length) override;

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }

private:
    bool writePort(const std::string& port);
    // Logs the send's end by a stop; false.
    bool stopped();

    const std::string _name;
    const uint16_t _port;
    TThrottledLine _refusals{TTimings::HttpRefusalLogPeriod, {"connection", "refused"}};  // locks itself
};
