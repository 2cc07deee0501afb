#pragma once
#include "link/records/temailxml.h"

namespace wexmar {

// "Account": a user's account; the addresses are kept as typed.
class TAccountXML : public TSerialXML::Branch
{
public:
    explicit TAccountXML(TSerialXML::Branch* parent = nullptr) : Branch("Account", parent) {}
    TAccountXML(const char*, TSerialXML::Branch* parent) : TAccountXML(parent) {}

    TSerialXML::String pwd{"Pwd", this};
    TSerialXML::String firstName{"FirstName", this};
    TSerialXML::String lastName{"LastName", this};
    TEmailXML email{this};
};

}
