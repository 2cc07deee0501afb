/*
 * Turns the text form of a server name into an IPv4 address and port in host byte order.
 * ResolveStunHost splits off the port and checks its range before any lookup, then reads the host
 * as a dotted address or asks the system resolver. ParseStunServerName supplies the default port
 * and marks a failure in the output.
 */
#include "stun/stunservername.h"

#include "stun/stuntrace.h"

#include "log/p2plog.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <netdb.h>

namespace {
const size_t kNameBufferSize = 512;
const uint32_t kLoopback = 0x7F000001;

bool ResolveStunHost(const std::string& name, StunIpv4Address& address, uint16_t defaultPort)
{
    const std::string text = name.substr(0, kNameBufferSize - 1);
    std::string host = text;
    long port = defaultPort;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        char* end = nullptr;
        const long value = std::strtol(digits.c_str(), &end, 10);
        // strtol stops at the first character it cannot use: "3479" ends at the zero byte and
        // counts, "3479x" stops at the x and gives the default port.
        port = (end && *end == '\0') ? value : defaultPort;
    }
    if (port < 1024 || port >= 65535)
        return false;
    if (host.empty())
        return false;

    // The first character picks the branch, so a host that starts with a digit is never looked up
    // by name.
    if (std::isdigit(static_cast<unsigned char>(host[0]))) {
        in_addr parsed{};
        if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1)
            return false;
        address.addr = ntohl(parsed.s_addr);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (error != 0 || !found) {
            if (found)
                ::freeaddrinfo(found);
            address.addr = kLoopback;
            P2PLog(StunTrace::StunLogger(), 3, "error was %d", error);
            return false;
        }
        address.addr = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
        ::freeaddrinfo(found);
    }
    address.port = static_cast<uint16_t>(port);
    return true;
}
}

bool ParseStunServerName(const std::string& name, StunIpv4Address& address)
{
    const bool parsed = ResolveStunHost(name, address, kStunDefaultPort);
    // ResolveStunHost refuses 65535, so a successful parse never carries this port.
    if (!parsed)
        address.port = 65535;
    return parsed;
}
