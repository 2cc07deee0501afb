#pragma once
#include "base/tmemorycounter.h"
#include "core/p2pgenericmessage.h"
#include "core/p2pwelcomemessageextrafield.h"
#include "core/peeridxml.h"
#include "xml/tserialxml.h"

// The first document each side of a new connection sends, "WM": the
// sender's protocol version, its peer id, a decimal number of its choice
// ("AV") and extra fields ("FDS"). Read from a peer's text it never fails:
// missing fields stay empty, and the connection decides what that means.
class P2PWelcomeMessage : public P2PGenericMessage, public TSerialXML::Branch
{
public:
    explicit P2PWelcomeMessage(TSerialXML::Branch* parent = nullptr);
    P2PWelcomeMessage(const char*, TSerialXML::Branch* parent) : P2PWelcomeMessage(parent) {}
    P2PWelcomeMessage(const P2PWelcomeMessage&) = delete;
    P2PWelcomeMessage& operator=(const P2PWelcomeMessage&) = delete;

    int GetMessageType() const override { return 1; }
    std::shared_ptr<P2PAbstractCharArray> Serialise() const override;

    TSerialXML::String _version{"Version", this};
    PeerIdXML _peerId{"", this};
    TSerialXML::String _av{"AV", this};
    TSerialXML::List<P2PWelcomeMessageExtraField> _fds{"FDS", "FD", this};

private:
    TMemoryCounter _counter;
};
