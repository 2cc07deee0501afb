#pragma once
#include "xml/tserialxml_list.h"
#include "xml/tstatusentryxml.h"

// The standalone list "ZorbelStatus"; its items are written as "StatusEntry".
class TStatusEntryList : public TSerialXML::List<TStatusEntryXML>
{
public:
    TStatusEntryList() : List("ZorbelStatus", "", nullptr) {}

    // Copies the first item whose ContactID equals contactId into out.
    bool find(const std::string& contactId, TStatusEntryXML& out) const;
};
