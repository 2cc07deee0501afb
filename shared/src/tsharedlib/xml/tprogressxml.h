/*
 * Pairs two 32-bit numbers under lower-case tags; names are matched by exact case, so "Cur" would
 * be ignored.
 */
#pragma once
#include "xml/tserialxml.h"

// "Progress": a counter and its total.
class TProgressXML : public TSerialXML::Branch
{
public:
    explicit TProgressXML(TSerialXML::Branch* parent = nullptr) : Branch("Progress", parent) {}
    TProgressXML(const char*, TSerialXML::Branch* parent) : TProgressXML(parent) {}

    TSerialXML::Int32 cur{"cur", this};
    TSerialXML::Int32 tot{"tot", this};
};
