#pragma once
#include "command/ttransportrx.h"
#include "p2p/tbuddypipe.h"

// Turns each received document into its message and hands it to the local
// user's group, once the peer it came from is the user it claims to be.
class TBuddyPipe::Listener : public TTransportRx::Listener
{
public:
    // receiver: the transport this listener is added to (it names the sender
    // of a peer message while delivering it).
    Listener(const std::string& localUserId, const TPipeNameCache& groupUser, GroupFinder finder,
             TTransportRx& receiver);

    bool accept(TCommandMsgBase&) override { return true; }
    void onMessage(TCommandMsgBase& message) override;

private:
    // Whether the sender the transport names is the claimed source; a memory
    // transport names none (all its users live in this process).
    bool fromClaimedSender(const std::string& sourceId) const;

    std::string _localUserId;
    TPipeNameCache _groupUser;
    GroupFinder _finder;
    TTransportRx& _receiver;
};
