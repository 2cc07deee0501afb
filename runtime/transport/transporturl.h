#pragma once
#include <cstdint>
#include <string>

// scheme + "://" + host + ":" + port.
std::string TransportURL(const std::string& scheme, const std::string& host, uint16_t port);
