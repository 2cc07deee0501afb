#pragma once
#include "base/tmemorycounter.h"
#include "core/hostname.h"
#include "core/port.h"

// A STUN server's address, or the mapped address a server saw.
class P2PStunAddress
{
public:
    P2PStunAddress();
    P2PStunAddress(const Hostname& hostname, const Port& port);

    const Hostname& GetHostname() const { return _hostname; }
    const Port& GetPort() const { return _port; }

private:
    TMemoryCounter _counter;
    Hostname _hostname;
    Port _port;
};
