#pragma once
#include "core/p2ppeerid.h"
#include "log/tlogger.h"

#include <atomic>
#include <memory>
#include <string>

class P2PAccessPoint;

// The relay this peer may be for others. So far its running flag alone:
// it grants no leases and leaves the own advertisement unmarked, so nobody
// relays through a peer that cannot relay yet.
class P2PRelayServer
{
public:
    static std::shared_ptr<P2PRelayServer> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    P2PRelayServer();
    virtual ~P2PRelayServer() = default;
    P2PRelayServer(const P2PRelayServer&) = delete;
    P2PRelayServer& operator=(const P2PRelayServer&) = delete;

    // Does nothing when running already.
    virtual void Start(int maxLeases);
    // Does nothing when not running.
    virtual void Stop();
    virtual bool IsRunning() const { return _running; }
    virtual std::string GetStatus() const { return std::string(); }

    virtual bool IsActive() { return IsRunning(); }
    // Whether the peer is a relay client of this peer, which it must reach itself.
    virtual bool HasValidLease(const P2PPeerId& peerId) { return false; }

private:
    TLoggerPtr _logger;
    std::atomic<bool> _running{false};
};
