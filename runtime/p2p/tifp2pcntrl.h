#pragma once
#include "command/tifcommand.h"

#include <string>

// The control plane between users: requests and responses in the runtime's
// envelope that travel as peer messages on the receiver's user pipe. This
// base is shared by the channel to one network user and by the user's
// server; the request vocabulary is declared in tifp2pcntrl_requests.h.
class TIfP2PCntrl : public TIfCommand
{
public:
    class RequestSrc;
    class UserPipeRequest;
    class FreeBusyRequest;
    class AccessRequest;
    class AccessResponse;
    class AccessGranted;
    class AccessQuery;
    class AddRemoteSpace;
    class UpdateSpace;

    // Neither transport is owned; both outlive the interface.
    TIfP2PCntrl(const std::string& name, TTransportRx* receiver, TTransportTx* sender)
        : TIfCommand(name, receiver, sender, 0)
    {
    }

    // The envelope text of an offline message's body, encoded by the chain
    // "BASE64" or "ZLIB.BASE64" (any other chain is refused). The decoded
    // text is no longer than a receiver takes of a message.
    static bool decodeOfflineBody(const std::string& chain, const std::string& body, std::string& text);
};
