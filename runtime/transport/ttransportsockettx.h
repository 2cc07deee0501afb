#pragma once
#include "base/tsocket.h"
#include "command/ttransporttx.h"

#include <cstdint>
#include <memory>

// Sends messages over a TCP connection made at open; the messages of one
// open go one after the other on it, each ended by its NUL. Close ends the
// sending side and keeps the connection until the receiver has closed it (at
// most LinkCloseWait): the receiver checks who owns this end.
class TTransportSocketTx : public TTransportTx
{
public:
    TTransportSocketTx(const std::string& host, uint16_t port);

    // A write that fails is made once more on a fresh connection, so that a
    // connection the receiver has dropped loses nothing.
    void sendData(const char* bytes, std::size_t length) override;

protected:
    bool doOpen() override;
    bool doClose() override;

private:
    const std::string _host;
    const uint16_t _port;
    std::unique_ptr<TSocket> _socket;
};
