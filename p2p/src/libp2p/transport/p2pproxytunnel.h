#pragma once
#include "log/tloggerptr.h"

#include <cstdint>
#include <string>

class TCPSocket;

// The HTTP CONNECT tunnel through the local proxy to a peer's address. The
// target comes from a peer's advertisement, so it is checked before it is
// written into a request.
class P2PProxyTunnel
{
public:
    // A host name or dotted IPv4 address (letters, digits, "." and "-") and a port from 1 to 65535.
    static bool IsValidTarget(const std::string& host, uint32_t port);
    // hideHeaderValue: the form for the log, without the extra line's value.
    static std::string BuildRequest(const std::string& host, uint32_t port, bool hostHeader,
                                    const std::string& headerLine, bool hideHeaderValue = false);
    // A status line of HTTP/1.0 or 1.1 with a 2xx code.
    static bool IsOpenReply(const std::string& reply);
    // Writes the request on the connected socket and reads the proxy's answer.
    static bool Open(TCPSocket& socket, const TLoggerPtr& logger, const std::string& host, uint32_t port,
                     bool hostHeader, const std::string& headerLine);
};
