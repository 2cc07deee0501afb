#include "platform/itemeventhub.h"

namespace wexmar {

ItemEventHub::ItemEventHub(UiLoop& loop) : _loop(&loop), _window(loop.createWindow())
{
}

ItemEventHub::~ItemEventHub()
{
    if (_window)
        _loop->destroyWindow(_window);
}

void ItemEventHub::post(int folder, Kind kind, const std::shared_ptr<MailItem>& item)
{
    if (!_window || !_loop->postMessage(_window, [this, folder, kind, item] { fire(folder, kind, item); }))
        fire(folder, kind, item);
}

int ItemEventHub::advise(int folder, ItemCollection::Events events)
{
    std::lock_guard<std::mutex> guard(_mutex);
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

}
