/*
 * Passes web-service requests to a host function and brings the answers back to whoever asked.
 * SendHttpRequest lends the host the callback, the reply record and the address of the static
 * OnReply; the host later calls that with a status, and the weak callback leads to the requester.
 * When there is no host function, or it answers non-zero, ReportNotSent tells the requester
 * instead, before SendHttpRequest returns. Create also records the bridge in a mutex-guarded weak
 * reference, which OnReply consults only to decide whether a lost callback is worth logging.
 */
#include "transport/p2phttptransportbridge.h"

#include "core/p2paccesspoint.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"

#include <mutex>

namespace {
const char* const kLoggerName = "Zorbel.P2P.NetworkLayer.P2PHttpTransportBridge";

// The current bridge, for late replies: weak, so a reply never keeps it
// alive nor touches it after it has gone.
std::mutex g_currentMutex;
std::weak_ptr<P2PHttpTransportBridge> g_current;  // guarded by g_currentMutex

bool bridgeExists()
{
    std::lock_guard<std::mutex> guard(g_currentMutex);
    return !g_current.expired();
}
}

// Each call replaces the recorded bridge. One built directly with the constructor is not recorded,
// so bridgeExists does not see it.
std::shared_ptr<P2PHttpTransportBridge> P2PHttpTransportBridge::Create(
    const std::shared_ptr<P2PAccessPoint>& accessPoint, const P2PHttpSendFunction& hostFunction)
{
    auto bridge = std::make_shared<P2PHttpTransportBridge>(accessPoint, hostFunction);
    std::lock_guard<std::mutex> guard(g_currentMutex);
    g_current = bridge;
    return bridge;
}

// accessPoint must not be null, as its memory pool is read here. The deadlock unit registers
// _mutex, so the member order in the class has to keep _mutex first.
P2PHttpTransportBridge::P2PHttpTransportBridge(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                               const P2PHttpSendFunction& hostFunction)
    : _counter("P2PHttpTransportBridge"),
      _logger(getLogger(kLoggerName)),
      _accessPoint(accessPoint),
      _mutex(std::make_shared<TSMutex>("P2PHttpTransportBridgeMutex", accessPoint->GetMemoryPool())),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "Http transport bridge _mutex")),
      _hostFunction(hostFunction)
{
}

bool P2PHttpTransportBridge::SendHttpRequest(const std::string& command, const std::string& method,
                                             const TSerialXML::Leaf* body,
                                             const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback,
                                             const std::shared_ptr<TSerialXML::Leaf>& reply)
{
    // A requester that never hears of its request would wait for an answer
    // that cannot come.
    if (!_hostFunction) {
        ReportNotSent(callback);
        return false;
    }
    P2PLog(_logger, 1, "Sending HTTP request\n");
    // The host copies these during the call; ours end with it.
    std::weak_ptr<P2PHttpTransportBridgeCallbackInterface> callbackCopy = callback;
    std::shared_ptr<TSerialXML::Leaf> replyCopy = reply;
    if (_hostFunction(command, method, body, &P2PHttpTransportBridge::OnReply, &callbackCopy, &replyCopy) != 0) {
        ReportNotSent(callback);
        return false;
    }
    return true;
}

void P2PHttpTransportBridge::ReportNotSent(const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback)
{
    if (auto service = callback.lock())
        service->OnServerReply(P2PHttpTransportBridgeCallbackInterface::kNotSent, nullptr);
}

// Static, since the host holds a plain function pointer with no object behind it; the logger is
// therefore fetched by name.
void P2PHttpTransportBridge::OnReply(long status, std::shared_ptr<TSerialXML::Leaf>* reply,
                                     std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback)
{
    std::shared_ptr<P2PHttpTransportBridgeCallbackInterface> service = callback ? callback->lock() : nullptr;
    if (service) {
        service->OnServerReply(status, reply ? *reply : nullptr);
        return;
    }
    if (bridgeExists())
        P2PLog(getLogger(kLoggerName), 3, "Callback weak_ptr became invalid");
}
