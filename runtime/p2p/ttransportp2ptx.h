#pragma once
#include "command/ttransporttx.h"
#include "core/p2puserid.h"

class TP2P;

// Sends each envelope as one peer message to the service of a user (kind 0,
// service id + "U") or of a user's group (kind 1, + "P") through the binding
// that made it. The envelope's text travels encrypted in the element
// "SingleEntry".
class TTransportP2PTx : public TTransportTx
{
public:
    TTransportP2PTx(TP2P& binding, const std::string& destinationId, int kind, const std::string& name);

    void send(std::unique_ptr<TCommandMsgBase> message) override;
    // Not supported: a peer message carries a whole envelope.
    void sendData(const char* bytes, std::size_t length) override;

    // The id's text + "U" (kind 0) or + "P" (kind 1); "" for another kind.
    static std::string serviceId(const std::string& id, int kind);

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }

private:
    TP2P& _binding;
    P2PUserId _destination;
    int _kind;
};
