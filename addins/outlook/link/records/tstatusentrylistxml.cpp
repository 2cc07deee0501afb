/*
 * Searches the list from the front and fills out only on a hit, so a miss leaves it unchanged.
 */
#include "link/records/tstatusentrylistxml.h"

namespace wexmar {

bool TStatusEntryListXML::find(const std::string& contactId, TStatusEntryXML& out) const
{
    for (size_t i = 0; i < size(); ++i) {
        if (at(i).contactID.get() == contactId) {
            out.copyFrom(at(i));
            return true;
        }
    }
    return false;
}

}
