#pragma once
#include "log/tlogger.h"

#include <atomic>
#include <memory>
#include <string>

class NetworkConnection;
class P2PAccessPoint;
class P2PMessage;
class P2PPeerAd;
class SocketPollset;

// The library's transport. So far what a peer needs of it: new outgoing
// connections to an advertised address, and sending (routing comes with
// the transport itself).
class TCPTransport
{
public:
    TCPTransport(const std::shared_ptr<P2PAccessPoint>& accessPoint, const std::shared_ptr<SocketPollset>& pollset);
    virtual ~TCPTransport() = default;
    TCPTransport(const TCPTransport&) = delete;
    TCPTransport& operator=(const TCPTransport&) = delete;

    // A new outgoing connection, not yet connected; empty for an address
    // that is loopback, link-local or unspecified unless those are allowed.
    virtual std::shared_ptr<NetworkConnection> CreateTCPConnection(const std::shared_ptr<P2PPeerAd>& peerAd);
    virtual bool Send(const std::shared_ptr<P2PMessage>& message);

    // Only tests reach peers on this machine.
    static void SetAllowLocalAddresses(bool allow);
    static bool IsLocalAddress(const std::string& host);

private:
    TLoggerPtr _logger;
    std::weak_ptr<P2PAccessPoint> _accessPoint;
    std::shared_ptr<SocketPollset> _pollset;
    static std::atomic<bool> _allowLocalAddresses;
};
