#pragma once
#include "xml/tcontactidfield.h"
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_list.h"

// "SrcIDUpdate": a new mail-client id for a contact.
class TContactSrcIDUpdateXML : public TSerialXML::Branch
{
public:
    explicit TContactSrcIDUpdateXML(TSerialXML::Branch* parent = nullptr)
        : Branch("SrcIDUpdate", parent)
    {
    }
    TContactSrcIDUpdateXML(const char*, TSerialXML::Branch* parent) : TContactSrcIDUpdateXML(parent) {}

    TContactIDField contactID{this};
    TSerialXML::String srcID{"SrcID", this};
};

// The standalone list "Updates" of "SrcIDUpdate" records.
class TSrcIDUpdateList : public TSerialXML::List<TContactSrcIDUpdateXML>
{
public:
    TSrcIDUpdateList() : List("Updates", "SrcIDUpdate", nullptr) {}
};
