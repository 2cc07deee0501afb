/*
 * Pairs a record of a name and two integers with a list type that holds such records under an
 * outer tag of its own.
 */
#pragma once
#include "xml/tserialxml.h"

// "Group": one contact group.
class TGroupInfoXML : public TSerialXML::Branch
{
public:
    explicit TGroupInfoXML(TSerialXML::Branch* parent = nullptr) : Branch("Group", parent) {}
    // The tag argument is ignored; the element stays "Group".
    TGroupInfoXML(const char*, TSerialXML::Branch* parent) : TGroupInfoXML(parent) {}

    TSerialXML::String name{"Name", this};
    TSerialXML::Int32 groupID{"GroupID", this};
    TSerialXML::Int32 numContacts{"NumContacts", this};
};

// "Groups" of "Group" records.
class TGroupInfoList : public TSerialXML::List<TGroupInfoXML>
{
public:
    explicit TGroupInfoList(TSerialXML::Branch* parent = nullptr) : List("Groups", "Group", parent) {}
};
