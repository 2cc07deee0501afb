#pragma once
#include "services/p2pgloballistservice.h"

#include <atomic>
#include <memory>

class P2PAccessPoint;

// The global list service. So far only its lifecycle: it keeps and sends
// no lists.
class P2PGls : public P2PGlobalListService
{
public:
    static std::shared_ptr<P2PGls> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    P2PGls() = default;
    P2PGls(const P2PGls&) = delete;
    P2PGls& operator=(const P2PGls&) = delete;

    virtual void Start() { _active = true; }
    virtual void Stop() { _active = false; }
    bool IsActive() const { return _active; }

private:
    std::atomic<bool> _active{false};
};
