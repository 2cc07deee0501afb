#pragma once
#include "xml/tserialxml.h"

// "ShowUI": asks for the user interface; no fields.
class TShowUIXML : public TSerialXML::Branch
{
public:
    explicit TShowUIXML(TSerialXML::Branch* parent = nullptr) : Branch("ShowUI", parent) {}
    TShowUIXML(const char*, TSerialXML::Branch* parent) : TShowUIXML(parent) {}
};
