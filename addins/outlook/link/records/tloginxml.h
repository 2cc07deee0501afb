#pragma once
#include "link/xml/tserialxml.h"

namespace wexmar {

// "Login": the stored account sent to the runtime; the password travels as
// typed, "&" and "<" included.
class TLoginXML : public TSerialXML::Branch
{
public:
    explicit TLoginXML(TSerialXML::Branch* parent = nullptr) : Branch("Login", parent) {}
    TLoginXML(const char*, TSerialXML::Branch* parent) : TLoginXML(parent) {}

    TSerialXML::String pwd{"Pwd", this};
    TSerialXML::String email{"Email", this};
};

}
