#pragma once
#include "xml/tserialxml.h"

// "AddToLog": a line a page adds to the program's log.
class TAddToLogXML : public TSerialXML::Branch
{
public:
    explicit TAddToLogXML(TSerialXML::Branch* parent = nullptr) : Branch("AddToLog", parent) {}
    TAddToLogXML(const char*, TSerialXML::Branch* parent) : TAddToLogXML(parent) {}

    TSerialXML::String logLevel{"LogLevel", this};
    TSerialXML::String source{"Source", this};
    TSerialXML::String currentTime{"CurrentTime", this};
    TSerialXML::CDATAString log{"Log", this};
};
