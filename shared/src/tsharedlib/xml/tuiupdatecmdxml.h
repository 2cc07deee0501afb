#pragma once
#include "xml/tserialxml.h"
#include "xml/tuicommandxml.h"

// "UIUpdateCmd": a user-interface update; the type is written as its number.
class TUIUpdateCmdXML : public TSerialXML::Branch
{
public:
    explicit TUIUpdateCmdXML(TSerialXML::Branch* parent = nullptr) : Branch("UIUpdateCmd", parent) {}
    TUIUpdateCmdXML(const char*, TSerialXML::Branch* parent) : TUIUpdateCmdXML(parent) {}

    TSerialXML::Int32 updateType{"updateType", this};
    TUICommandXML uiCommand{this};
};
