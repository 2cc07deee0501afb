/*
 * Describes a window by five text fields; open and modal are texts too, so no boolean is parsed
 * here, and only the address is written as CDATA.
 */
#pragma once
#include "xml/tserialxml.h"

// "PopupWindow": a window to open.
class TPopupWindowXML : public TSerialXML::Branch
{
public:
    explicit TPopupWindowXML(TSerialXML::Branch* parent = nullptr) : Branch("PopupWindow", parent) {}
    TPopupWindowXML(const char*, TSerialXML::Branch* parent) : TPopupWindowXML(parent) {}

    TSerialXML::String window{"Window", this};
    TSerialXML::String open{"Open", this};
    TSerialXML::String modal{"Modal", this};
    TSerialXML::CDATAString url{"Url", this};
    TSerialXML::String winHandle{"WinHandle", this};
};
