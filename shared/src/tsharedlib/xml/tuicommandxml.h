/*
 * Declares an XML record that mixes text fields with two nested records, all built with this
 * record as their parent.
 */
#pragma once
#include "xml/tserialxml.h"
#include "xml/tsizingxml.h"
#include "xml/tpopupwindowxml.h"

// "UICommand": the window layout of an update.
class TUICommandXML : public TSerialXML::Branch
{
public:
    explicit TUICommandXML(TSerialXML::Branch* parent = nullptr) : Branch("UICommand", parent) {}
    TUICommandXML(const char*, TSerialXML::Branch* parent) : TUICommandXML(parent) {}

    // Takes no tag here, unlike the text fields.
    TSizingXML sizing{this};
    TSerialXML::String sizable{"Sizable", this};
    TPopupWindowXML popupWindow{this};
    TSerialXML::String action{"Action", this};
};
