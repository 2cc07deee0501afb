#pragma once
#include "link/transport/ttransport.h"

#include <cstdint>
#include <memory>

class TSocket;

namespace wexmar {

// The add-in's sender: a loopback TCP connection per message. A connection
// whose listener does not belong to this user gets nothing written on it.
// After its message the connection is half-closed and kept until the
// receiver closes (or LinkCloseWait passes), so that the receiver still finds
// this user as the owner of the connection.
class TTransportTCP : public TTransport
{
public:
    TTransportTCP(const std::string& ip, uint16_t port, const std::string& logName);
    ~TTransportTCP() override;
    uint16_t port() const { return _port; }

protected:
    bool _connect() override;
    bool _disconnect() override;
    bool _send(const char* bytes, std::size_t length) override;

private:
    const uint16_t _port;
    std::unique_ptr<TSocket> _socket;
};

}
