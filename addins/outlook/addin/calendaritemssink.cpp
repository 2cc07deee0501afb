#include "addin/calendaritemssink.h"

namespace wexmar {

void CalendarItemsSink::ItemAdded(const std::shared_ptr<MailItem>& item)
{
    LOG4CXX_DEBUG(logger(), "appointments: item added " << (item ? item->EntryID() : std::string()));
}

void CalendarItemsSink::ItemChanged(const std::shared_ptr<MailItem>& item)
{
    LOG4CXX_DEBUG(logger(), "appointments: item changed " << (item ? item->EntryID() : std::string()));
}

void CalendarItemsSink::ItemRemoved()
{
    LOG4CXX_DEBUG(logger(), "appointments: item removed");
}

}
