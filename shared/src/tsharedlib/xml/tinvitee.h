#pragma once
#include "xml/tlowercaseemail.h"
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_list.h"

// "InviteeTag": one person invited to the system.
class TInvitee : public TSerialXML::Branch
{
public:
    explicit TInvitee(TSerialXML::Branch* parent = nullptr) : Branch("InviteeTag", parent) {}
    TInvitee(const char*, TSerialXML::Branch* parent) : TInvitee(parent) {}

    TSerialXML::String inviteCode{"InviteCode", this};
    TLowerCaseEmail email{"Email", this};
};

// The standalone list "Invitees"; each item is written as "InviteeTag".
class TInviteeList : public TSerialXML::List<TInvitee>
{
public:
    TInviteeList() : List("Invitees", "Invitee", nullptr) {}
};
