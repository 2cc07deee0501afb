/*
 * Runs the exchanges of a channel from the first send to the final outcome. CntrlPlaneTransaction
 * turns an expired wait into a re-send until its count is used up, and only then lets the
 * transaction time out. The free/busy exchange ends by storing the answer in the wanted user's
 * group or by letting that group ask again. The guaranteed exchange ends by clearing its marker or
 * by handing over to the offline post, and its re-sends after failure answers draw on the same
 * count as those after silence.
 */
#include "p2p/tclip2pcntrl_transactions.h"

#include "base/ttimings.h"
#include "p2p/tbuddygroup.h"
#include "p2p/tfreebusyxml.h"
#include "p2p/tifp2pcntrl_requests.h"
#include "p2p/tp2p.h"

#include <apr_time.h>

// ---- CntrlPlaneTransaction

TCliP2PCntrl::CntrlPlaneTransaction::CntrlPlaneTransaction(TCliP2PCntrl& channel,
                                                           std::unique_ptr<TCommandMsgBase> request)
    : Transaction(std::move(request), TTimings::get(TTimings::P2PCntrlAttemptTimeout)), _channel(channel)
{
}

// Not a plain query: an expired wait triggers the next send and answers false. With kMaxResends at
// 3, the request goes out at most four times, and true comes only when the wait after the fourth
// send has run out.
bool TCliP2PCntrl::CntrlPlaneTransaction::isExpired(int64_t now) const
{
    if (!Transaction::isExpired(now))
        return false;
    if (_resends >= kMaxResends)
        return true;
    // The client owns the transaction and asks only from its own thread.
    const_cast<CntrlPlaneTransaction*>(this)->resend();
    return false;
}

void TCliP2PCntrl::CntrlPlaneTransaction::resend()
{
    // Counted before the transport is looked up, so a missing sender uses up an attempt too and
    // can't keep the transaction alive without end.
    ++_resends;
    LOG4CXX_DEBUG(cliLogger(), "no answer from " << _channel.getRemoteZid() << "; re-send " << _resends);
    if (TTransportTx* sender = _channel.getTransmitTransport()) {
        if (!sender->isOpen())
            sender->open();
        send(*sender);
    }
}

// ---- FreeBusyFileTransaction

TCliP2PCntrl::FreeBusyFileTransaction::FreeBusyFileTransaction(TCliP2PCntrl& channel, const TPipeNameCache& wanted)
    : CntrlPlaneTransaction(channel, std::make_unique<TIfP2PCntrl::FreeBusyRequest>(
                                         channel.getLocalEmail(), channel.getLocalZid(), wanted.getId())),
      _wanted(wanted)
{
}

void TCliP2PCntrl::FreeBusyFileTransaction::onResponse(TCommandMsgBase& response)
{
    LOG4CXX_DEBUG(cliLogger(), "handling freebusy request for " << _wanted.getId() << "'s data");
    // Any status but 200 leaves the stored copy as it was.
    if (response.getStatus(0) != 200) {
        LOG4CXX_ERROR(cliLogger(), "error handling request for " << _wanted.getId() << "'s data");
        return;
    }
    TFreeBusyXML data;
    response.getBody(&data, 0);
    std::shared_ptr<TBuddyGroup> group =
        channel().binding().getLocalBuddyGroup(channel().getLocalUserId(), _wanted.getId());
    if (group)
        TIfP2PCntrl::UserPipeRequest::storeBuddyData(*group, data);
}

void TCliP2PCntrl::FreeBusyFileTransaction::onTimeout()
{
    std::shared_ptr<TBuddyGroup> group =
        channel().binding().getLocalBuddyGroup(channel().getLocalUserId(), _wanted.getId());
    if (group)
        group->resetRequestedTime();
}

// ---- GuaranteedCntrlTransaction

TCliP2PCntrl::GuaranteedCntrlTransaction::GuaranteedCntrlTransaction(TCliP2PCntrl& channel,
                                                                     std::unique_ptr<P2PMsgMarker> marker)
    : CntrlPlaneTransaction(channel, nullptr), _marker(std::move(marker))
{
}

std::unique_ptr<TCommandMsgBase> TCliP2PCntrl::GuaranteedCntrlTransaction::buildRequest()
{
    // Delivered or replaced in the meantime: nothing left to send.
    if (!_marker || !_marker->exists())
        return nullptr;
    return _marker->buildRequest(channel().binding(), channel().getLocalEmail(), channel().getLocalZid());
}

bool TCliP2PCntrl::GuaranteedCntrlTransaction::isFinal(int status)
{
    // For example, 204 and 404 are final, while 408 and 503 lead to another send.
    return (status >= 200 && status < 300) || (status >= 400 && status < 500 && status != 408);
}

void TCliP2PCntrl::GuaranteedCntrlTransaction::onResponse(TCommandMsgBase& response)
{
    const int status = response.getStatus(0);
    // Reset on every answer, so that awaitsAnotherAnswer is true only if this very answer caused a
    // re-send.
    _sentAgain = false;
    if (!isFinal(status)) {
        LOG4CXX_WARN(cliLogger(), "P2P response " << status << " from " << channel().getRemoteZid()
                     << ": a failed send of marker " << *_marker);
        // Silent waits count here too: after two of them one failure answer still gets the third
        // re-send, and the next one goes to onFailure.
        if (resends() < kMaxResends) {
            resend();
            _sentAgain = true;
        } else {
            onFailure();
        }
        return;
    }
    LOG4CXX_DEBUG(cliLogger(), "handled P2P response: clearing marker " << _marker->getType());
    // A refusal such as 403 ends here as well as a success, since repeating the request would not
    // change the answer.
    _marker->clear();
}

void TCliP2PCntrl::GuaranteedCntrlTransaction::onFailure()
{
    // The offline post covers all markers for the peer, so one transaction's failure may already
    // have dealt with the marker of another; the check avoids a needless second post.
    if (!_marker || !_marker->exists())
        return;
    channel().postOfflineMessages();
}
