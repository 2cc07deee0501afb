#include "addin/contactitemssink.h"

namespace wexmar {

void ContactItemsSink::ItemAdded(const std::shared_ptr<MailItem>& item)
{
    LOG4CXX_DEBUG(logger(), "contacts: item added " << (item ? item->EntryID() : std::string()));
}

void ContactItemsSink::ItemChanged(const std::shared_ptr<MailItem>& item)
{
    LOG4CXX_DEBUG(logger(), "contacts: item changed " << (item ? item->EntryID() : std::string()));
}

void ContactItemsSink::ItemRemoved()
{
    LOG4CXX_DEBUG(logger(), "contacts: item removed");
}

}
