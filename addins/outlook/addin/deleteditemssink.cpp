#include "addin/deleteditemssink.h"

namespace wexmar {

void DeletedItemsSink::ItemAdded(const std::shared_ptr<MailItem>& item)
{
    LOG4CXX_DEBUG(logger(), "deleted items: item added " << (item ? item->EntryID() : std::string()));
}

void DeletedItemsSink::ItemChanged(const std::shared_ptr<MailItem>& item)
{
    LOG4CXX_DEBUG(logger(), "deleted items: item changed " << (item ? item->EntryID() : std::string()));
}

void DeletedItemsSink::ItemRemoved()
{
    LOG4CXX_DEBUG(logger(), "deleted items: item removed");
}

}
