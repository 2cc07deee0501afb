/*
 * Declares the answer record of the connection handshake, a sendable message and an XML branch in
 * one object.
 */
#pragma once
#include "base/tmemorycounter.h"
#include "core/p2pgenericmessage.h"
#include "xml/tserialxml.h"

// The answer to a welcome message, "WR", holding only the answer text "AR".
class P2PWelcomeResponse : public P2PGenericMessage, public TSerialXML::Branch
{
public:
    explicit P2PWelcomeResponse(TSerialXML::Branch* parent = nullptr);
    // The tag passed in is ignored; the element is "WR" in any case.
    P2PWelcomeResponse(const char*, TSerialXML::Branch* parent) : P2PWelcomeResponse(parent) {}
    P2PWelcomeResponse(const P2PWelcomeResponse&) = delete;
    P2PWelcomeResponse& operator=(const P2PWelcomeResponse&) = delete;

    // Tells the answer from the welcome message, whose type is 1.
    int GetMessageType() const override { return 2; }
    std::shared_ptr<P2PAbstractCharArray> Serialise() const override;

    TSerialXML::String _ar{"AR", this};

private:
    TMemoryCounter _counter;
};
