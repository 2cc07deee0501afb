#pragma once
#include "link/records/temailxml.h"

namespace wexmar {

// "Contact": a contact of the mail client. Both ids stay absent until known;
// the runtime also writes a "Status", which the add-in ignores.
class TContact : public TSerialXML::Branch
{
public:
    explicit TContact(TSerialXML::Branch* parent = nullptr) : Branch("Contact", parent) {}
    TContact(const char*, TSerialXML::Branch* parent) : TContact(parent) {}

    TSerialXML::EscapedString firstName{"FirstName", this};
    TSerialXML::EscapedString lastName{"LastName", this};
    TEmailXML email{this};
    // The id in the mail client.
    TSerialXML::Optional<TSerialXML::String> srcID{"SrcID", this};
    // The id in the runtime.
    TSerialXML::Optional<TSerialXML::String> contactID{"ContactID", this};
};

}
