#pragma once
#include "xml/tserialxml.h"

class P2PMessage;

// A lease record travels as the one element of a peer message named like
// its root element, holding the record's document.
class P2PLeaseRecord : public TSerialXML::Branch
{
public:
    P2PLeaseRecord(const char* tag, TSerialXML::Branch* parent) : Branch(tag, parent) {}

    void AddTo(P2PMessage& message) const;
    // False when the message has no such element or it does not read; the
    // fields may then hold anything read before the failure.
    bool ReadFrom(const P2PMessage& message);
};
