/*
 * Nests a work and a home block after the two name texts.
 */
#pragma once
#include "xml/tserialxml.h"
#include "xml/tprofileworkxml.h"

// "Profile": the local user's profile, in vCard property names.
class TProfileXML : public TSerialXML::Branch
{
public:
    explicit TProfileXML(TSerialXML::Branch* parent = nullptr) : Branch("Profile", parent) {}
    TProfileXML(const char*, TSerialXML::Branch* parent) : TProfileXML(parent) {}

    TSerialXML::String firstName{"FirstName", this};
    TSerialXML::String lastName{"LastName", this};
    TProfileWorkXML work{this};
    // The block type has no tag of its own, so it is given here; work fixes its own.
    TProfileBlockXML home{"HOME", this};
};
