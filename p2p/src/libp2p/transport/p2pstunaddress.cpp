/*
 * Builds a STUN address, empty or from a host and port.
 */
#include "transport/p2pstunaddress.h"

P2PStunAddress::P2PStunAddress() : _counter("P2PStunAddress")
{
}

P2PStunAddress::P2PStunAddress(const Hostname& hostname, const Port& port)
    : _counter("P2PStunAddress"), _hostname(hostname), _port(port)
{
}
