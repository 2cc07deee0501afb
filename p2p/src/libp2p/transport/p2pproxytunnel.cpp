/*
 * Asks an HTTP proxy for a CONNECT tunnel over a socket that is already connected. Open checks the
 * target and the extra header, builds the request twice, once to send and once to log, then waits
 * for the reply and judges its status line. It returns false on any failure and leaves the socket
 * for the caller to deal with.
 */
#include "transport/p2pproxytunnel.h"

#include "base/ttimings.h"
#include "transport/tcpsocket.h"

#include <cctype>
#include <vector>

bool P2PProxyTunnel::IsValidTarget(const std::string& host, uint32_t port)
{
    // 253 characters is the longest a DNS name can be in text form.
    if (host.empty() || host.size() > 253 || port < 1 || port > 65535)
        return false;
    // The allowed set leaves out spaces, colons and line breaks, so a host cannot add to the
    // request line or start a header. The unsigned type matters because isalnum is undefined for
    // negative values.
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '.' && c != '-')
            return false;
    return true;
}

std::string P2PProxyTunnel::BuildRequest(const std::string& host, uint32_t port, bool hostHeader,
                                         const std::string& headerLine, bool hideHeaderValue)
{
    const std::string target = host + ":" + std::to_string(port);
    std::string request = "CONNECT " + target + " HTTP/1.0\r\n";
    if (hostHeader)
        request += "HOST: " + target + "\r\n";
    if (!headerLine.empty()) {
        const size_t colon = headerLine.find(':');
        // The log form keeps the header's name, so "Name: value" becomes "Name: (not logged)".
        request += hideHeaderValue ? headerLine.substr(0, colon) + ": (not logged)" : headerLine;
        request += "\r\n";
    }
    request += "User-agent: Mozilla/4.0\r\n";
    request += "Proxy-Connection: Keep-Alive\r\n";
    request += "\r\n";
    return request;
}

bool P2PProxyTunnel::IsOpenReply(const std::string& reply)
{
    // Twelve characters are the nine of "HTTP/1.x " and a three-digit code, which makes the
    // indexing below valid.
    if (reply.size() < 12 || (reply.compare(0, 9, "HTTP/1.0 ") != 0 && reply.compare(0, 9, "HTTP/1.1 ") != 0))
        return false;
    if (reply[9] != '2' || !std::isdigit(static_cast<unsigned char>(reply[10])) ||
        !std::isdigit(static_cast<unsigned char>(reply[11])))
        return false;
    // The code must end after three digits: "HTTP/1.0 200 OK" passes, "HTTP/1.0 2000" does not.
    return reply.size() == 12 || reply[12] == ' ' || reply[12] == '\r' || reply[12] == '\n';
}

bool P2PProxyTunnel::Open(TCPSocket& socket, const TLoggerPtr& logger, const std::string& host, uint32_t port,
                          bool hostHeader, const std::string& headerLine)
{
    // A line break in the extra header would begin another header or end the request early.
    if (!IsValidTarget(host, port) || headerLine.find_first_of("\r\n") != std::string::npos) {
        LOG4CXX_ERROR(logger, "Refused to ask the proxy for an invalid address");
        return false;
    }
    const std::string request = BuildRequest(host, port, hostHeader, headerLine);
    const std::string logged = BuildRequest(host, port, hostHeader, headerLine, true);
    LOG4CXX_INFO(logger, "Sending proxy request\n" << logged);
    if (!socket.BlockingWrite(request.data(), static_cast<unsigned>(request.size()))) {
        LOG4CXX_ERROR(logger, "Unable to send proxy tunnel connection string to the proxy " << logged);
        return false;
    }
    socket.BlockUntilCanRead(TTimings::get(TTimings::P2PProxyReplyTimeout));
    std::vector<char> reply;
    // A blank line ends the reply's headers; the second pattern accepts proxies that send bare
    // line feeds.
    const int count = socket.ReadUntilSubstring(reply, 100, 100000, "\r\n\r\n", 4, "\n\n", 2);
    if (count <= 0) {
        LOG4CXX_ERROR(logger, "Proxy did not return a response");
        return false;
    }
    const std::string text(reply.data(), static_cast<size_t>(count));
    if (IsOpenReply(text))
        return true;
    LOG4CXX_ERROR(logger, "Proxy returned connection error " << text.substr(0, text.find_first_of("\r\n")));
    return false;
}
