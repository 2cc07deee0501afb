#pragma once
#include "base/tmemorycounter.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "transport/p2phttpsendfunction.h"
#include "transport/p2phttptransportbridgeabstract.h"

#include <memory>

class P2PAccessPoint;

// Hands the library's web-service requests to the runtime's HTTP function
// and brings the replies back to the requesting services. A reply may come
// after the request, its service or this bridge are gone: it reaches the
// service only through the weak callback, and the bridge only through a
// process-wide weak reference.
class P2PHttpTransportBridge : public P2PHttpTransportBridgeAbstract
{
public:
    // The bridge the replies find from now on. hostFunction may be empty.
    static std::shared_ptr<P2PHttpTransportBridge> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                                          const P2PHttpSendFunction& hostFunction);
    P2PHttpTransportBridge(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                           const P2PHttpSendFunction& hostFunction);
    P2PHttpTransportBridge(const P2PHttpTransportBridge&) = delete;
    P2PHttpTransportBridge& operator=(const P2PHttpTransportBridge&) = delete;

    // False, logging nothing, without a host function or when the host could
    // not take the request; the requester then hears kNotSent at once.
    bool SendHttpRequest(const std::string& command, const std::string& method, const TSerialXML::Leaf* body,
                         const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback,
                         const std::shared_ptr<TSerialXML::Leaf>& reply) override;

    // The reply function given to the host; any thread.
    static void OnReply(long status, std::shared_ptr<TSerialXML::Leaf>* reply,
                        std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback);

private:
    static void ReportNotSent(const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback);

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    // Only a watched unit: sending takes no lock.
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    P2PHttpSendFunction _hostFunction;
};
