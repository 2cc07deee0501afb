#pragma once
#include "xml/temailxml.h"
#include "xml/tserialxml_cdatastring.h"
#include "xml/tserialxml_optional.h"
#include "xml/tserialxml_string.h"

// "Contact": one contact of a local user.
class TContact : public TSerialXML::Branch
{
public:
    explicit TContact(TSerialXML::Branch* parent = nullptr) : Branch("Contact", parent) {}
    // The tag is fixed: the given one is ignored.
    TContact(const char*, TSerialXML::Branch* parent) : TContact(parent) {}

    // FirstName, one blank, LastName (the blank also when either is empty).
    std::string fullName() const;
    // Status has a third character and it is '1' or '3'.
    bool isThirdStatusDigitOdd() const;
    // Status starts with '1'.
    bool isFirstStatusDigitOne() const;

    TSerialXML::CDATAString firstName{"FirstName", this};
    TSerialXML::CDATAString lastName{"LastName", this};
    TEmailXML email{this};
    // The contact's id in the local store.
    TSerialXML::Optional<TSerialXML::String> contactID{"ContactID", this};
    // The contact's id in the mail client.
    TSerialXML::Optional<TSerialXML::String> srcID{"SrcID", this};
    // Decimal digits composed by the contacts table.
    TSerialXML::String status{"Status", this};
};
