#pragma once
#include "xml/tserialxml.h"

// "Handshake" between the runtime and the add-in; no fields.
class THandshakeXML : public TSerialXML::Branch
{
public:
    explicit THandshakeXML(TSerialXML::Branch* parent = nullptr) : Branch("Handshake", parent) {}
    THandshakeXML(const char*, TSerialXML::Branch* parent) : THandshakeXML(parent) {}
};
