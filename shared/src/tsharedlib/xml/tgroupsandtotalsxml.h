#pragma once
#include "xml/tgroupinfoxml.h"

// "GroupsAndTotals": the groups with the contact counts. Its JSON is closed
// in braces so that, written into an empty text, it is a whole JSON object.
class TGroupsAndTotalsXML : public TSerialXML::Branch
{
public:
    explicit TGroupsAndTotalsXML(TSerialXML::Branch* parent = nullptr) : Branch("GroupsAndTotals", parent) {}
    TGroupsAndTotalsXML(const char*, TSerialXML::Branch* parent) : TGroupsAndTotalsXML(parent) {}

    void toJSON(std::string& out) const override
    {
        Branch::toJSON(out);
        out.insert(0, "{");
        out += '}';
    }

    TGroupInfoList groups{this};
    // Number of contacts.
    TSerialXML::Int32 total{"Total", this};
    // Number of contacts in no group.
    TSerialXML::Int32 ungrouped{"Ungrouped", this};
};
