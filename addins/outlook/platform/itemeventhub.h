#pragma once
#include "platform/itemcollection.h"

#include <map>
#include <mutex>
#include <vector>

namespace wexmar {

// The item events of the stand-in's folders: who follows which folder, and
// the firing of an event to every follower of the item's folder.
class ItemEventHub
{
public:
    enum Kind { Added, Changed, Removed };

    int advise(int folder, ItemCollection::Events events);
    void unadvise(int cookie);
    // On the mail client's thread; the item is null for Removed.
    void fire(int folder, Kind kind, const std::shared_ptr<MailItem>& item);

private:
    std::mutex _mutex;
    // Guarded by _mutex: cookie -> (folder, events).
    std::map<int, std::pair<int, ItemCollection::Events>> _sinks;
    int _nextCookie = 1;
};

}
