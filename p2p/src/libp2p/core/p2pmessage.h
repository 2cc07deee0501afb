#pragma once
#include "base/tmemorycounter.h"
#include "core/p2pgenericmessage.h"
#include "core/p2pmessageaddress.h"
#include "core/p2pmessageelement.h"
#include "core/p2pserviceid.h"

#include <apr_time.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>

class TXMLDoc;

enum class P2PMessageStatus { Incoming = 0, Outgoing = 1, Sent = 2, Dropped = 3 };

// The unit of communication between peers, written as the document "MSG".
//
// The wire carries the source, the final destination, the service id, the
// receipt id and the elements. The next hop (a relay on the way), the expiry,
// the status and the deliver-to-all flag stay on this peer: a message expires
// a lifetime (TTimings::P2PMessageLifetime) after it was made here, whatever
// the sender gave it.
//
// Not locked: one thread holds a message at a time; queues hand it on. Copies
// made by Clone share a usage tracker so that only the last of them to go
// reports an unsent message.
class P2PMessage : public P2PGenericMessage
{
public:
    class P2PMessageUsageTracker
    {
    public:
        P2PMessageUsageTracker() : _counter("P2PMessageUsageTracker") {}
        void Acquire() { ++_count; }
        // The number of copies left.
        int32_t Release() { return --_count; }

    private:
        TMemoryCounter _counter;
        std::atomic<int32_t> _count{1};
    };

    // An empty message: status Incoming or Outgoing after the flag.
    explicit P2PMessage(bool incoming);
    // A message read from the "MSG" record at the document's root (whatever
    // its name). Never fails: what is missing keeps its default, so a text
    // that was not XML gives unknown ids and no elements.
    P2PMessage(TXMLDoc& document, bool incoming);
    // A message read from a received text (its length leaves out any
    // terminating zero byte), as the constructor above reads its document.
    static std::shared_ptr<P2PMessage> FromText(const char* text, size_t length, bool incoming);
    ~P2PMessage() override;
    P2PMessage(const P2PMessage&) = delete;
    P2PMessage& operator=(const P2PMessage&) = delete;

    int GetMessageType() const override { return 0; }
    std::shared_ptr<P2PAbstractCharArray> Serialise() const override;
    void SerialiseInto(std::string& out) const override;

    // Set in place by the sender.
    P2PMessageAddress& Source() { return _source; }
    const P2PMessageAddress& Source() const { return _source; }
    // The next hop when one is set, else the final destination; setting ids
    // through it on a message without next hop addresses the message.
    P2PMessageAddress& Destination();
    const P2PMessageAddress& Destination() const;
    // Sends the message by way of another peer; the final destination must
    // be set first.
    void SetDestination(const P2PMessageAddress& destination);
    // Forgets the final destination, so that a copy can be addressed anew.
    void ClearFinalDestination() { _finalDestination = P2PMessageAddress(); }

    const P2PServiceId& GetServiceId() const { return _serviceId; }
    void SetServiceId(const P2PServiceId& id) { _serviceId = id; }
    void SetServiceId(P2PServiceId&& id) { _serviceId = std::move(id); }

    void AddElement(const std::shared_ptr<P2PMessageElement>& element);
    // The first element of that exact name.
    bool FindElement(const std::string& name, std::shared_ptr<P2PMessageElement>& element) const;
    // Appends every element; false when there are none.
    bool GetElements(std::list<std::shared_ptr<P2PMessageElement>>& elements) const;

    bool HasReceiptId() const { return _receiptId != 0; }
    int32_t GetReceiptId() const { return _receiptId; }
    void SetReceiptId(int32_t id) { _receiptId = id; }

    apr_time_t GetExpirationTime() const { return _expirationTime; }
    void SetExpirationTime(apr_time_t time) { _expirationTime = time; }

    P2PMessageStatus GetStatus() const { return _status; }
    bool IsIncoming() const { return _status == P2PMessageStatus::Incoming; }
    void SetSent() { _status = P2PMessageStatus::Sent; }
    // message: the caller's pointer to this very message.
    void SetDropped(const std::shared_ptr<P2PMessage>& message);

    // The authenticated peer of the connection a received message came over;
    // unknown for messages made here. Never sent.
    const P2PPeerId& GetConnectionPeerId() const { return _connectionPeerId ? *_connectionPeerId : UnknownPeerId(); }
    void SetConnectionPeerId(const P2PPeerId& peerId) { _connectionPeerId = std::make_shared<const P2PPeerId>(peerId); }
    // The connection's own id, shared by every message it hands on.
    void SetConnectionPeerId(std::shared_ptr<const P2PPeerId> peerId) { _connectionPeerId = std::move(peerId); }

    bool GetDeliverToAllPeers() const { return _deliverToAllPeers; }
    void SetDeliverToAllPeers(bool all) { _deliverToAllPeers = all; }

    // A new outgoing copy sharing this message's tracker and status.
    std::shared_ptr<P2PMessage> Clone() const;
    // A new outgoing copy with a tracker of its own and status Outgoing.
    std::shared_ptr<P2PMessage> CloneAsOutgoing() const;

private:
    // Reads a received text's ids and elements straight into place.
    friend class P2PMessageWireText;

    static const P2PPeerId& UnknownPeerId();
    void ReadDocument(TXMLDoc& document);
    std::shared_ptr<P2PMessage> CopyInto(std::shared_ptr<P2PMessage> copy) const;

    TMemoryCounter _counter;
    P2PMessageAddress _source;
    P2PMessageAddress _finalDestination;
    P2PMessageAddress _nextHop;
    P2PServiceId _serviceId;
    std::shared_ptr<const P2PPeerId> _connectionPeerId;  // null: unknown
    std::list<std::shared_ptr<P2PMessageElement>> _elements;
    apr_time_t _expirationTime;
    int32_t _receiptId = 0;
    // Shared by a message and its copies; made by the first copy (read and
    // set through std::atomic_load and std::atomic_compare_exchange, as two
    // threads may copy one message): a message never copied has none.
    mutable std::shared_ptr<P2PMessageUsageTracker> _usageTracker;
    P2PMessageStatus _status;
    bool _deliverToAllPeers = false;
};
