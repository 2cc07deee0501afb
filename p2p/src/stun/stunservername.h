#pragma once
#include "stun/stunmessage.h"

#include <string>

const uint16_t kStunDefaultPort = 3478;

// "host", "host:port" or "a.b.c.d[:port]" into an address; the port is 3478
// unless the text after the colon is a number alone. On false the output's
// port is 65535.
bool ParseStunServerName(const std::string& name, StunIpv4Address& address);
