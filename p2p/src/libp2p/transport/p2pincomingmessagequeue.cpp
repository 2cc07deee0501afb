/*
 * Puts messages received from connections into the time-ordered queue, stamped with their expiry.
 */
#include "transport/p2pincomingmessagequeue.h"

#include "base/ttimings.h"
#include "core/p2pmessage.h"
#include "log/tassert.h"

P2PIncomingMessageQueue::P2PIncomingMessageQueue()
    : _counter("P2PIncomingMessageQueue"),
      _logger(getLogger("Zorbel.P2P.NetworkLayer.P2PIncomingMessageQueue"))
{
    // Its one observer only posts a routing task, which pops on another
    // worker at once.
    _notifyUnlocked = true;
}

void P2PIncomingMessageQueue::Push(const std::shared_ptr<P2PMessage>& message, apr_time_t time)
{
    TASSERT(_logger, message != nullptr);
    TASSERT(_logger, !message->Source().GetPeerId().IsUnknownId());
    TASSERT(_logger, !message->Destination().GetPeerId().IsUnknownId());
    P2PMessageQueue::Push(message, time);
}

void P2PIncomingMessageQueue::OnIncomingMessage(std::shared_ptr<P2PMessage> message)
{
    // One value is both the message's expiry and its queue time: arriving at 1000 with a lifetime
    // of 50 gives 1050 for both, so the queue and the message agree.
    const apr_time_t expiry = apr_time_now() + TTimings::get(TTimings::P2PIncomingMessageLifetime);
    message->SetExpirationTime(expiry);
    Push(message, expiry);
}

// Runs while the queue's mutex is held; messages left at destruction are dropped without it.
void P2PIncomingMessageQueue::OnExpired(const std::shared_ptr<P2PMessage>& message)
{
    LOG4CXX_INFO(_logger, "Incoming message dropped without being processed");
}
