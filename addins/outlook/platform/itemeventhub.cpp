/*
 * Keeps the followers of each folder and calls them when an item there changes, either at once
 * through fire or by way of the handler set with deliverLater. The mutex covers the tables only;
 * callbacks run on copies taken under it.
 */
#include "platform/itemeventhub.h"

namespace wexmar {

int ItemEventHub::advise(int folder, ItemCollection::Events events)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Cookies count up from 1, so 0 stays free to mean a failed Advise.
    const int cookie = _nextCookie++;
    _sinks[cookie] = {folder, std::move(events)};
    return cookie;
}

void ItemEventHub::unadvise(int cookie)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _sinks.erase(cookie);
}

void ItemEventHub::fire(int folder, Kind kind, const std::shared_ptr<MailItem>& item)
{
    // A snapshot: followers added or removed by a callback do not disturb this round, and one
    // removed meanwhile is still called from the copy.
    std::vector<ItemCollection::Events> followers;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        for (const auto& sink : _sinks)
            if (sink.second.first == folder)
                followers.push_back(sink.second.second);
    }
    // Not under the lock: a follower may unadvise.
    for (const auto& events : followers) {
        if (kind == Added && events.added)
            events.added(item);
        else if (kind == Changed && events.changed)
            events.changed(item);
        else if (kind == Removed && events.removed)
            events.removed();
    }
}

void ItemEventHub::fireLater(int folder, Kind kind, const std::string& entryId)
{
    Later later;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        bool followed = false;
        for (const auto& sink : _sinks)
            followed = followed || sink.second.first == folder;
        if (!followed)
            return;
        // Copied so that the handler runs without the lock and may call back into the hub.
        later = _later;
    }
    if (later)
        later(entryId, kind);
}

void ItemEventHub::deliverLater(Later later)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _later = std::move(later);
}

}
