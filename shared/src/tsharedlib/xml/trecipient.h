#pragma once
#include "xml/tlowercaseemail.h"
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_list.h"

// "RecipientTag": one recipient of a meeting or an invitation.
class TRecipient : public TSerialXML::Branch
{
public:
    explicit TRecipient(TSerialXML::Branch* parent = nullptr) : Branch("RecipientTag", parent) {}
    TRecipient(const char*, TSerialXML::Branch* parent) : TRecipient(parent) {}

    TSerialXML::String recipientName{"Name", this};
    TLowerCaseEmail email{"Email", this};
};

// "Recipients"; each item is written as "RecipientTag".
class TRecipientList : public TSerialXML::List<TRecipient>
{
public:
    explicit TRecipientList(TSerialXML::Branch* parent = nullptr)
        : List("Recipients", "Recipient", parent)
    {
    }
};
