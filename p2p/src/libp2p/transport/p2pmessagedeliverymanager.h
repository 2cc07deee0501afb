#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/tmemorycounter.h"
#include "core/messagetrackercallbackinterface.h"
#include "core/p2ptransportcallbackinterface.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"

#include <apr_time.h>

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <utility>

class P2PAccessPoint;

// Delivery receipts, both halves. A received message with a receipt id is
// answered with a receipt to the sender's "MsgRptSvc"; a message sent here
// with one is tracked until its receipt comes back (delivered) or its
// deadline passes (dropped), and its sender's callback is told which.
//
// One task at most is pending at any time: at once while receipts wait,
// else a period ahead while messages are tracked. Callbacks run outside the
// mutex, so they may send tracked messages again.
class P2PMessageDeliveryManager : public P2PTransportCallbackInterface, public ThreadPoolCallbackInterface
{
public:
    static const char* const kServiceId;

    static std::shared_ptr<P2PMessageDeliveryManager> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    P2PMessageDeliveryManager(const P2PMessageDeliveryManager&) = delete;
    P2PMessageDeliveryManager& operator=(const P2PMessageDeliveryManager&) = delete;

    // Registers for "MsgRptSvc" with the transport.
    void Start();
    void Stop();

    // deadline: APR time. A new id, never 0; after the largest one comes 1.
    UniqueMessageId TrackMessage(int64_t deadline, const std::weak_ptr<MessageTrackerCallbackInterface>& callback);
    // The receipt for message, when it carries a receipt id and is not a receipt itself.
    static bool CreateReceiptMessage(const P2PMessage& message, std::shared_ptr<P2PMessage>& receipt);

    // A receipt.
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override;
    void ThreadPoolCallback() override;

    // The last id handed out, for tests of the wrap.
    void SetLastReceiptId(UniqueMessageId id);

private:
    struct Tracked
    {
        int64_t deadline;
        std::weak_ptr<MessageTrackerCallbackInterface> callback;
    };

    using Entry = std::pair<UniqueMessageId, std::weak_ptr<MessageTrackerCallbackInterface>>;

    explicit P2PMessageDeliveryManager(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    // Outside _mutex.
    void _RunCallbacks(const std::list<Entry>& entries, bool delivered);
    // Under _mutex.
    UniqueMessageId _NextId();
    void _Schedule();

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::weak_ptr<P2PMessageDeliveryManager> _self;
    std::shared_ptr<TSMutex> _mutex;
    // Guarded by _mutex:
    bool _active = false;
    std::deque<UniqueMessageId> _receivedReceipts;
    std::map<UniqueMessageId, Tracked> _trackedMessages;
    apr_time_t _taskDue = 0;  // when the one pending task runs; 0: none pending
    UniqueMessageId _lastReceiptId = 1;
};
