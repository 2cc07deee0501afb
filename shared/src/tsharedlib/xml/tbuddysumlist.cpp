/*
 * Looks up a contact by linear search; out stays untouched when nothing matches.
 */
#include "xml/tbuddysumlist.h"

bool TBuddySumList::find(const std::string& contactId, TBuddySumXML& out) const
{
    for (size_t i = 0; i < size(); ++i) {
        if (at(i).contactID.get() == contactId) {
            out.copyFrom(at(i));
            return true;
        }
    }
    return false;
}
