#pragma once
#include <cstdint>
#include <string>

// scheme + "://" + host + ":" + port.
std::string TransportURL(const std::string& scheme, const std::string& host, uint16_t port);
// The address without the user and password it may carry before its host.
std::string TransportURLWithoutCredentials(const std::string& url);
// "host:port" (or the host alone) of an address; "" when it has none.
std::string TransportURLHost(const std::string& url);
