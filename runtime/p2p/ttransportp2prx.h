#pragma once
#include "command/ttransportrx.h"
#include "p2p/ttransportp2pmessagereceiver.h"

#include <atomic>
#include <memory>
#include <string>

class TP2P;

// Receives the peer messages for the service of its own id (kind 0: the local
// user's, + "U"; kind 1: a group's, + "P"): the receiver is registered with
// the binding while the transport is open, and each receive step hands one
// decrypted text to the listeners. During that step sourceUserId() names the
// network user the text came from.
class TTransportP2PRx : public TTransportRx
{
public:
    TTransportP2PRx(TP2P& binding, const std::string& ownId, int kind, const std::string& name);
    ~TTransportP2PRx() override;

    // Waits for a text; false after an interrupt.
    bool receive() override;
    void interrupt() override;
    bool hasPending() override;

    // The sender of the text being delivered ("" outside a delivery).
    std::string sourceUserId() const;
    std::string serviceId() const;

protected:
    bool doOpen() override;
    bool doClose() override;

private:
    TP2P& _binding;
    std::string _ownId;
    int _kind;
    TTransportP2PMessageReceiver::Queue _queue;
    std::shared_ptr<TTransportP2PMessageReceiver> _receiver;
    std::atomic<bool> _interrupted{false};
    // Written and read on the receiving thread only.
    std::string _sourceUserId;
};
