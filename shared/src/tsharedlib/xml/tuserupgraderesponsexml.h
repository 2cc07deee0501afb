#pragma once
#include "xml/tserialxml.h"

// "UserUpgradeResposne": the user's answer to an upgrade prompt.
class TUserUpgradeResponseXML : public TSerialXML::Branch
{
public:
    explicit TUserUpgradeResponseXML(TSerialXML::Branch* parent = nullptr) : Branch("UserUpgradeResposne", parent) {}
    TUserUpgradeResponseXML(const char*, TSerialXML::Branch* parent) : TUserUpgradeResponseXML(parent) {}

    TSerialXML::Bool now{"NOW", this};
};
