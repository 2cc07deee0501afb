/*
 * Nests a Size record in Sizing: constructing size with this registers it as the child after
 * Sliding.
 */
#pragma once
#include "xml/tserialxml.h"
#include "xml/tsizexml.h"

// "Sizing" of a window.
class TSizingXML : public TSerialXML::Branch
{
public:
    explicit TSizingXML(TSerialXML::Branch* parent = nullptr) : Branch("Sizing", parent) {}
    TSizingXML(const char*, TSerialXML::Branch* parent) : TSizingXML(parent) {}

    TSerialXML::String sliding{"Sliding", this};
    TSizeXML size{this};
};
