/*
 * Fixes the list and item tags; a new list writes an empty Contacts element.
 */
#pragma once
#include "link/records/tcontact.h"

namespace wexmar {

// "Contacts" of "Contact" records.
class TContactList : public TSerialXML::List<TContact>
{
public:
    explicit TContactList(TSerialXML::Branch* parent = nullptr) : List("Contacts", "Contact", parent) {}
};

}
