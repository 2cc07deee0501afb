#pragma once
#include "stun/stunmessage.h"

// The outcome of a NAT-type test, kept as an integer by its callers.
enum StunNatType {
    StunTypeUnknown = 0,           // no result (callers only)
    StunTypeFailure = 1,           // the test could not run
    StunTypeOpen = 2,              // no NAT; answers from another address arrive
    StunTypeBlocked = 3,           // the server never answered the basic test
    StunTypeIndependentFilter = 4, // NAT, same mapping; answers from another address arrive
    StunTypeDependentFilter = 5,   // NAT, same mapping; answers only from the same address, other port
    StunTypePortDependedFilter = 6, // NAT, same mapping; answers only from the same address and port
    StunTypeDependentMapping = 7,  // NAT; the mapping changes with the destination
    StunTypeFirewall = 8,          // no NAT, but answers from another address do not arrive
    StunTypeNotTested = 9,         // not tested yet (callers only)
};

// Runs the RFC 3489 test against dest from two UDP sockets on port and
// port + 1 (port 0: a random one). On entry source->addr picks the local
// interface (0: any); on return, once test 1 was answered, source holds the
// mapped address. An answer counts only when its whole transaction id is one
// this run sent. Blocks for about a second, longer when answers arrive late.
StunNatType RunNatTypeTest(const StunIpv4Address& dest, bool verbose, bool* preservePort,
                           bool* hairpin, uint16_t port, StunIpv4Address* source);
