/*
 * A record of two text fields, written as Mode then Window because fields register in declaration
 * order.
 */
#pragma once
#include "xml/tserialxml.h"

// "Size" of a window.
class TSizeXML : public TSerialXML::Branch
{
public:
    explicit TSizeXML(TSerialXML::Branch* parent = nullptr) : Branch("Size", parent) {}
    TSizeXML(const char*, TSerialXML::Branch* parent) : TSizeXML(parent) {}

    TSerialXML::String mode{"Mode", this};
    TSerialXML::String window{"Window", this};
};
