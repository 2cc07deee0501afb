#pragma once
#include "platform/itemcollection.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace wexmar {

// The item events of the stand-in's folders: who follows which folder, and
// the firing of an event to every follower of the item's folder.
class ItemEventHub
{
public:
    enum Kind { Added, Changed, Removed };

    // Hands an event of an item saved by an add-in to the mail client's loop.
    using Later = std::function<void(const std::string& entryId, Kind kind)>;

    int advise(int folder, ItemCollection::Events events);
    void unadvise(int cookie);
    // On the mail client's thread; the item is null for Removed.
    void fire(int folder, Kind kind, const std::shared_ptr<MailItem>& item);
    // An add-in saved the item: as the mail client does, the event comes
    // after the call, once the loop gets to it; nothing when the folder has
    // no follower now or no loop takes the events.
    void fireLater(int folder, Kind kind, const std::string& entryId);
    void deliverLater(Later later);

private:
    std::mutex _mutex;
    // Guarded by _mutex: cookie -> (folder, events).
    std::map<int, std::pair<int, ItemCollection::Events>> _sinks;
    Later _later;
    int _nextCookie = 1;
};

}
