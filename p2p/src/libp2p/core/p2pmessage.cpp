/*
 * Turns a peer message into text and back, and keeps its routing, status and copies. Reading and
 * writing both try the fixed form of P2PMessageWireText first and fall back to the XML record when
 * a text or value does not fit it. Copies share the element objects, and those made by Clone also
 * share a count, by which the destructor lets just the last of them log an unsent message.
 */
#include "core/p2pmessage.h"

#include "base/ttimings.h"
#include "core/p2pmessagewiretext.h"
#include "core/p2pmessagexml.h"
#include "core/p2pstringdatabuffer.h"
#include "log/tassert.h"
#include "xml/txmldoc.h"

namespace {
const TLoggerPtr& messageLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.P2P.AbstractLayer.P2PMessage");
    return logger;
}

apr_time_t newExpiry()
{
    return apr_time_now() + TTimings::get(TTimings::P2PMessageLifetime);
}
}

P2PMessage::P2PMessage(bool incoming)
    : _counter("P2PMessage"),
      _expirationTime(newExpiry()),
      _status(incoming ? P2PMessageStatus::Incoming : P2PMessageStatus::Outgoing)
{
}

// GetConnectionPeerId returns a reference, so the unknown id has to be an object that outlives the
// call.
const P2PPeerId& P2PMessage::UnknownPeerId()
{
    static const P2PPeerId unknown;
    return unknown;
}

P2PMessage::P2PMessage(TXMLDoc& document, bool incoming) : P2PMessage(incoming)
{
    ReadDocument(document);
}

void P2PMessage::ReadDocument(TXMLDoc& document)
{
    P2PMessageXML record;
    TSerialXML::fromMessage(record, document, "/");
    _finalDestination.SetUserId(P2PUserId(record._destination._userId.get()));
    _finalDestination.SetPeerId(P2PPeerId(record._destination._peerId.get()));
    _serviceId = P2PServiceId(record._destination._serviceId.get());
    _source.SetUserId(P2PUserId(record._source._userId.get()));
    _source.SetPeerId(P2PPeerId(record._source._peerId.get()));
    _receiptId = record._receiptId.get();
    for (size_t i = 0; i < record._elements.size(); ++i) {
        auto element = std::make_shared<P2PMessageElement>();
        element->copyFrom(record._elements.at(i));
        _elements.push_back(element);
    }
}

std::shared_ptr<P2PMessage> P2PMessage::FromText(const char* text, size_t length, bool incoming)
{
    auto message = std::make_shared<P2PMessage>(incoming);
    // Read changes the message only once the whole text has matched, so after a refusal the
    // document is read into a message still untouched.
    if (!P2PMessageWireText::Read(text, length, *message)) {
        TXMLDoc document("MSG");
        document.parseQuietly(text, length);
        message->ReadDocument(document);
    }
    return message;
}

P2PMessage::~P2PMessage()
{
    // Alone (never copied), or the last of its copies: the one that tells.
    const int32_t left = _usageTracker ? _usageTracker->Release() : 0;
    // The count starts at one for the original, and each Clone adds one: with two clones it is 3,
    // and the three destructors see 2, 1 and 0. The one that sees 0 goes by its own status.
    if (left >= 1 || (_status != P2PMessageStatus::Outgoing && _status != P2PMessageStatus::Dropped))
        return;
    // Ids only: element contents never go to the log.
    if (log4cxx::Logger::isDebugEnabledFor(messageLogger())) {
        const P2PMessageAddress& to = Destination();
        LOG4CXX_DEBUG(messageLogger(),
                      "Destroying unsent message with status "
                          << (_status == P2PMessageStatus::Outgoing ? "Outgoing message" : "Dropped message")
                          << "Destination UID: " << to.GetUserId().ToString()
                          << " PID: " << to.GetPeerId().ToString()
                          << " SID: " << _serviceId.ToString());
    }
}

std::shared_ptr<P2PAbstractCharArray> P2PMessage::Serialise() const
{
    std::string text;
    // Write refuses when an id, name or content holds a byte outside its plain set, such as a
    // space or '<'; the record below then takes over.
    if (P2PMessageWireText::Write(_source, _finalDestination, _serviceId.Text(), _receiptId, _elements, text))
        return std::make_shared<P2PStringDataBuffer>(std::move(text));
    P2PMessageXML record;
    record._source._userId = _source.GetUserId().ToString();
    record._source._peerId = _source.GetPeerId().ToString();
    record._destination._userId = _finalDestination.GetUserId().ToString();
    record._destination._peerId = _finalDestination.GetPeerId().ToString();
    record._destination._serviceId = _serviceId.ToString();
    if (HasReceiptId())
        record._receiptId.set(_receiptId);
    for (const auto& element : _elements)
        record._elements.addCopy(*element);
    return P2PStringDataBuffer::FromRecord("P2PMessage", record);
}

void P2PMessage::SerialiseInto(std::string& out) const
{
    // Write checks every value before it resizes out, so a refusal leaves out as the caller passed
    // it.
    if (P2PMessageWireText::Write(_source, _finalDestination, _serviceId.Text(), _receiptId, _elements, out))
        return;
    P2PGenericMessage::SerialiseInto(out);
}

P2PMessageAddress& P2PMessage::Destination()
{
    return _nextHop.HasInfo() ? _nextHop : _finalDestination;
}

const P2PMessageAddress& P2PMessage::Destination() const
{
    return _nextHop.HasInfo() ? _nextHop : _finalDestination;
}

void P2PMessage::SetDestination(const P2PMessageAddress& destination)
{
    TASSERT(messageLogger(), _finalDestination.HasInfo());
    TASSERT(messageLogger(), destination.HasInfo());
    // A hop with neither id set would count as none, and Destination would go on returning the
    // final one.
    _nextHop = destination;
}

void P2PMessage::AddElement(const std::shared_ptr<P2PMessageElement>& element)
{
    // Must not be null, as FindElement and the writers dereference the entries. Names may repeat;
    // FindElement then gives the first one added.
    _elements.push_back(element);
}

bool P2PMessage::FindElement(const std::string& name, std::shared_ptr<P2PMessageElement>& element) const
{
    for (const auto& candidate : _elements) {
        if (candidate->GetName() == name) {
            element = candidate;
            return true;
        }
    }
    return false;
}

bool P2PMessage::GetElements(std::list<std::shared_ptr<P2PMessageElement>>& elements) const
{
    elements.insert(elements.end(), _elements.begin(), _elements.end());
    return !_elements.empty();
}

void P2PMessage::SetDropped(const std::shared_ptr<P2PMessage>& message)
{
    TASSERT(messageLogger(), this==message.get());
    _status = P2PMessageStatus::Dropped;
}

std::shared_ptr<P2PMessage> P2PMessage::Clone() const
{
    auto copy = std::make_shared<P2PMessage>(false);
    std::shared_ptr<P2PMessageUsageTracker> tracker = std::atomic_load(&_usageTracker);
    if (!tracker) {
        auto made = std::make_shared<P2PMessageUsageTracker>();
        // When two threads make the first copy at once, one exchange succeeds; the other fails and
        // loads the winner's tracker into tracker, so both count on the same one.
        tracker = std::atomic_compare_exchange_strong(&_usageTracker, &tracker, made) ? made : tracker;
    }
    copy->_usageTracker = tracker;
    tracker->Acquire();
    copy->_status = _status;
    return CopyInto(copy);
}

std::shared_ptr<P2PMessage> P2PMessage::CloneAsOutgoing() const
{
    // No tracker is passed on, so this copy reports for itself if it is destroyed unsent.
    return CopyInto(std::make_shared<P2PMessage>(false));
}

// The expiry and the connection peer id are not carried over: the copy keeps the fresh lifetime
// its constructor gave it, and its connection peer is unknown. The list is copied but its elements
// are shared, so a change to one would show in the other copies too.
std::shared_ptr<P2PMessage> P2PMessage::CopyInto(std::shared_ptr<P2PMessage> copy) const
{
    copy->_finalDestination = _finalDestination;
    copy->_nextHop = _nextHop;
    copy->_source = _source;
    copy->_serviceId = _serviceId;
    copy->_receiptId = _receiptId;
    copy->_elements = _elements;
    copy->_deliverToAllPeers = _deliverToAllPeers;
    return copy;
}
