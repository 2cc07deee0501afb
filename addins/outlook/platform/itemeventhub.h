#pragma once
#include "platform/itemcollection.h"
#include "platform/uiloop.h"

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

    ItemEventHub() = default;
    // Events of the mailbox's own saves come later through the loop, which
    // must outlive the hub, as a real mail client's do.
    explicit ItemEventHub(UiLoop& loop);
    ~ItemEventHub();
    ItemEventHub(const ItemEventHub&) = delete;
    ItemEventHub& operator=(const ItemEventHub&) = delete;

    int advise(int folder, ItemCollection::Events events);
    void unadvise(int cookie);
    // On the mail client's thread; the item is null for Removed.
    void fire(int folder, Kind kind, const std::shared_ptr<MailItem>& item);
    // From the mail client's thread: fire, as a message of the loop; at once without a loop.
    void post(int folder, Kind kind, const std::shared_ptr<MailItem>& item);

private:
    std::mutex _mutex;
    // Guarded by _mutex: cookie -> (folder, events).
    std::map<int, std::pair<int, ItemCollection::Events>> _sinks;
    int _nextCookie = 1;
    UiLoop* const _loop = nullptr;
    // The hidden window of the posted events, 0 without a loop; its queued messages go with it.
    const int _window = 0;
};

}
