#pragma once
#include "log/tlogger.h"

#include <atomic>
#include <memory>
#include <string>

class P2PAccessPoint;

// The use of a relay under a lease. So far its running flag alone: it asks
// no relay for a lease and so never changes the own advertisement.
class P2PRelayClient
{
public:
    static std::shared_ptr<P2PRelayClient> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    P2PRelayClient();
    virtual ~P2PRelayClient() = default;
    P2PRelayClient(const P2PRelayClient&) = delete;
    P2PRelayClient& operator=(const P2PRelayClient&) = delete;

    // Does nothing when running already.
    virtual void Start();
    // Does nothing when not running.
    virtual void Stop();
    virtual bool IsRunning() const { return _running; }
    virtual std::string GetStatus() const { return std::string(); }

private:
    TLoggerPtr _logger;
    std::atomic<bool> _running{false};
};
