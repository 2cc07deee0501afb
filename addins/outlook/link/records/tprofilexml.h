#pragma once
#include "link/xml/tserialxml.h"
#include "xml/tprofileworkxml.h"

namespace wexmar {

// "Profile": the work and home blocks only (the runtime writes the names
// before them).
class TProfileXML : public TSerialXML::Branch
{
public:
    explicit TProfileXML(TSerialXML::Branch* parent = nullptr) : Branch("Profile", parent) {}
    TProfileXML(const char*, TSerialXML::Branch* parent) : TProfileXML(parent) {}

    ::TProfileWorkXML work{this};
    ::TProfileBlockXML home{"HOME", this};
};

}
