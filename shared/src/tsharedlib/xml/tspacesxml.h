#pragma once
#include "xml/tspacexml.h"

// "Spaces" of "Space" records, all in decimal seconds.
class TSpacesXML : public TSerialXML::List<TSpaceXML>
{
public:
    explicit TSpacesXML(TSerialXML::Branch* parent = nullptr) : List("Spaces", "Space", parent) {}

    std::unique_ptr<TSpaceXML> create() const override
    {
        return std::make_unique<TSpaceXML>(itemTag(), nullptr, TTimestamp::SECONDS);
    }
};
