#pragma once
#include "xml/tserialxml.h"

// "GroupMember": a contact in a group.
class TGroupMemberXML : public TSerialXML::Branch
{
public:
    explicit TGroupMemberXML(TSerialXML::Branch* parent = nullptr) : Branch("GroupMember", parent) {}
    TGroupMemberXML(const char*, TSerialXML::Branch* parent) : TGroupMemberXML(parent) {}

    TSerialXML::Int32 groupID{"GroupID", this};
    TSerialXML::String contactID{"ContactID", this};
};

// "GroupMembers" of "GroupMember" records: the memberships a table read gives.
class TGroupMemberListXML : public TSerialXML::List<TGroupMemberXML>
{
public:
    explicit TGroupMemberListXML(TSerialXML::Branch* parent = nullptr)
        : List("GroupMembers", "GroupMember", parent)
    {
    }
};
