/*
 * Takes a received document to the group: the root name picks the message class, the fields are
 * read into it, the claimed source is compared with the sender the transport names, and the
 * message calls its handler. An unknown name, a mismatched source or a missing group ends the
 * delivery with a log line.
 */
#include "p2p/tbuddypipe_listener.h"

#include "p2p/tbuddypipe_msg.h"
#include "p2p/ttransportp2prx.h"

TBuddyPipe::Listener::Listener(const std::string& localUserId, const TPipeNameCache& groupUser, GroupFinder finder,
                               TTransportRx& receiver)
    : TTransportRx::Listener("BuddyPipeListener_" + groupUser.getId()),
      _localUserId(localUserId),
      _groupUser(groupUser),
      _finder(std::move(finder)),
      _receiver(receiver)
{
}

void TBuddyPipe::Listener::onMessage(TCommandMsgBase& document)
{
    const std::string kind = document.rootName();
    std::unique_ptr<BuddyPipeMsg> message;
    if (kind == "Heartbeat")
        message = std::make_unique<HeartbeatMsg>();
    else if (kind == "Hello")
        message = std::make_unique<HelloMsg>();
    else {
        LOG4CXX_ERROR(logger(), "could not resolve message type " << kind);
        return;
    }
    TSerialXML::fromMessage(*message, document, "/");
    if (!fromClaimedSender(message->source.get())) {
        LOG4CXX_WARN(logger(), kind << " claiming " << message->source.get() << " dropped: not from that user");
        return;
    }
    // Looked up for each message, so the listener itself keeps no group alive in between; the
    // pointer held here keeps it alive while it handles the message.
    std::shared_ptr<Target> group = _finder ? _finder(_localUserId, _groupUser.getId()) : nullptr;
    if (!group) {
        LOG4CXX_INFO(logger(), kind << " dropped: no group of " << _groupUser.getId() << " for " << _localUserId);
        return;
    }
    message->handle(*group);
}

bool TBuddyPipe::Listener::fromClaimedSender(const std::string& sourceId) const
{
    // The cast gives null for other receiver types, and then every source passes. With a peer
    // receiver that names A, a message claiming B is dropped.
    const auto* peerReceiver = dynamic_cast<const TTransportP2PRx*>(&_receiver);
    return !peerReceiver || peerReceiver->sourceUserId() == sourceId;
}
