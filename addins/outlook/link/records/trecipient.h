#pragma once
#include "link/xml/tserialxml.h"

namespace wexmar {

// "RecipientTag": one recipient of a meeting; the address is kept as typed.
class TRecipient : public TSerialXML::Branch
{
public:
    explicit TRecipient(TSerialXML::Branch* parent = nullptr) : Branch("RecipientTag", parent) {}
    TRecipient(const char*, TSerialXML::Branch* parent) : TRecipient(parent) {}

    TSerialXML::String recipientName{"Name", this};
    TSerialXML::String email{"Email", this};
};

}
