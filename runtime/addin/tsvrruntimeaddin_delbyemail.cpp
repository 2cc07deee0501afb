#include "addin/tsvrruntimeaddin_contacts.h"

#include "command/tcommandstatus.h"
#include "log/tassert.h"
#include "tables/tcontacttable.h"
#include "xml/tcontactlist.h"
#include "xml/tserialxml.h"
#include "xml/tsearchcontactfilterxml.h"

namespace {
// Whether the contact's primary or one of its alternate addresses is the address.
bool holdsAddress(TContact& contact, const std::string& address)
{
    if (contact.email.pri.get() == address)
        return true;
    for (std::size_t i = 0; i < contact.email.alts.size(); ++i)
        if (contact.email.alts.at(i).get() == address)
            return true;
    return false;
}
}

int TSvrRuntimeAddin::ContactDeleteByEmail::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = sessionNounOf(noun, logger()).getUserId();
    TContact named;
    if (request.hasBody(named))
        request.getBody(&named, 0);
    const std::string address = named.email.pri.get();
    if (userId.empty() || address.empty())
        return StatusSuccess;
    // The search finds every address that begins with the given one (its
    // wildcards escaped); only the exact address counts.
    TSearchContactFilterXML filter;
    filter.nameFilter = address;
    TContactList found;
    {
        TContactTable::DbEntries entries(userId, TContactTable::searchCondition(filter).text());
        TSerialXML::load(entries, found);
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        TContact& contact = found.at(i);
        if (contact.contactID.isPresent() && holdsAddress(contact, address))
            TContactTable::DbEntry(userId, 0, contact.contactID.get()).remove();
    }
    return StatusSuccess;
}
