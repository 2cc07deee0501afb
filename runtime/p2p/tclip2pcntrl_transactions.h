#pragma once
// The transactions of a control-plane channel. Each runs on the channel's
// client thread; the channel outlives them.
#include "command/txmlinterface.h"
#include "p2p/tclip2pcntrl.h"
#include "p2p/tclip2pcntrl_markers.h"

#include <cstdint>
#include <memory>

// Waits for its answer, re-sends the same request after each silent wait
// and expires once the last re-send went unanswered.
class TCliP2PCntrl::CntrlPlaneTransaction : public TXMLInterface::Client::Transaction
{
public:
    static const int kMaxResends = 3;

    // Without a request, buildRequest makes it when the transaction starts.
    CntrlPlaneTransaction(TCliP2PCntrl& channel, std::unique_ptr<TCommandMsgBase> request);

    // Asked on the client thread only: a wait that ends with re-sends left
    // sends again and restarts the wait.
    bool isExpired(int64_t now) const override;
    int resends() const { return _resends; }

protected:
    TCliP2PCntrl& channel() const { return _channel; }
    // Sends the same request again, counted, and restarts the wait.
    void resend();

private:

    TCliP2PCntrl& _channel;
    int _resends = 0;
};

// Asks a user's peer for that user's free/busy and stores the answer as the
// local user's copy.
class TCliP2PCntrl::FreeBusyFileTransaction : public TCliP2PCntrl::CntrlPlaneTransaction
{
public:
    FreeBusyFileTransaction(TCliP2PCntrl& channel, const TPipeNameCache& wanted);

    void onResponse(TCommandMsgBase& response) override;
    // Lets the group ask for the same data on its next newer heartbeat.
    void onTimeout() override;

private:
    TPipeNameCache _wanted;
};

// Delivers one marker: its request is built when the transaction starts,
// from what is stored then; an answer clears the marker unless the peer
// reports a passing failure, which counts as a failed send: sent again while
// re-sends are left. Silence, or failures to the last send, hand all markers
// for the peer to the offline post.
class TCliP2PCntrl::GuaranteedCntrlTransaction : public TCliP2PCntrl::CntrlPlaneTransaction
{
public:
    GuaranteedCntrlTransaction(TCliP2PCntrl& channel, std::unique_ptr<P2PMsgMarker> marker);

    std::unique_ptr<TCommandMsgBase> buildRequest() override;
    void onResponse(TCommandMsgBase& response) override;
    bool awaitsAnotherAnswer() const override { return _sentAgain; }
    void onTimeout() override { onFailure(); }
    void onFailure();

    // A status after which the peer will not take the request any better:
    // success and the client errors but 408.
    static bool isFinal(int status);

private:
    std::unique_ptr<P2PMsgMarker> _marker;
    // The last answer was a passing failure and the request went out again.
    bool _sentAgain = false;
};
