#pragma once
#include "link/records/tstatusentryxml.h"

#include <string>

namespace wexmar {

// The standalone list "ZorbelStatus"; its items are "StatusEntry".
class TStatusEntryListXML : public TSerialXML::List<TStatusEntryXML>
{
public:
    TStatusEntryListXML() : List("ZorbelStatus", "", nullptr) {}

    // Copies the first item whose ContactID equals contactId into out.
    bool find(const std::string& contactId, TStatusEntryXML& out) const;
};

}
