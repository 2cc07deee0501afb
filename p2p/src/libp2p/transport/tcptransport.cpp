#include "transport/tcptransport.h"

#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "services/p2ppeerad.h"
#include "transport/tcpconection.h"

#include <arpa/inet.h>

std::atomic<bool> TCPTransport::_allowLocalAddresses{false};

TCPTransport::TCPTransport(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                           const std::shared_ptr<SocketPollset>& pollset)
    : _logger(getLogger("Zorbel.P2P.NetworkLayer.TCPTransport")), _accessPoint(accessPoint), _pollset(pollset)
{
}

void TCPTransport::SetAllowLocalAddresses(bool allow)
{
    _allowLocalAddresses = allow;
}

bool TCPTransport::IsLocalAddress(const std::string& host)
{
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        const uint32_t address = ntohl(v4.s_addr);
        return (address >> 24) == 127 || (address >> 16) == 0xa9fe || address == 0;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6);
    return host == "localhost" || host.empty();
}

std::shared_ptr<NetworkConnection> TCPTransport::CreateTCPConnection(const std::shared_ptr<P2PPeerAd>& peerAd)
{
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    if (!accessPoint || !peerAd)
        return nullptr;
    if (!_allowLocalAddresses && IsLocalAddress(peerAd->GetHostname().GetHost())) {
        LOG4CXX_DEBUG(_logger, "Not connecting to a local address advertised by " << peerAd->GetPeerId().ToString());
        return nullptr;
    }
    return TCPConection::Create(accessPoint->GetThreadPool(), _pollset, accessPoint->GetMyInfo(),
                                peerAd->GetHostname(), peerAd->GetPort(), peerAd->GetPeerId());
}

bool TCPTransport::Send(const std::shared_ptr<P2PMessage>& message)
{
    LOG4CXX_DEBUG(_logger, "No route yet for a message to " << message->Destination().GetPeerId().ToString());
    return false;
}
