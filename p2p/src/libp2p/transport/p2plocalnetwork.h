#pragma once
#include "core/hostname.h"

#include <cstdint>

// This computer's IPv4 address on the interface that routes towards the
// internet, as host text without protocol. Asks the routing only: no packet
// is sent. False when there is no such route.
bool GetLocalIpv4Address(Hostname& host);

// A port from 16384 to 32767.
uint16_t GetRandomPort();
