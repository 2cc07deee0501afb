#pragma once
#include "xml/tbuddysumxml.h"
#include "xml/tserialxml_list.h"

// The standalone list "BuddySumLst"; its items are written as "BuddySum".
class TBuddySumList : public TSerialXML::List<TBuddySumXML>
{
public:
    TBuddySumList() : List("BuddySumLst", "", nullptr) {}

    // Copies the first item whose ContactID equals contactId into out.
    bool find(const std::string& contactId, TBuddySumXML& out) const;
};
