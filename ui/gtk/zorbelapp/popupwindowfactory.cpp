/*
 * Hands out shared pop-ups from a map keyed by the address without its id, and drops closed ones
 * when their address is asked for again or on a purge.
 */
#include "popupwindowfactory.h"

#include "base/tlockguard.h"

PopupWindowFactory::PopupWindowFactory(PopupWindow::PortMaker makePort)
    : _makePort(std::move(makePort)), _logger(getLogger("Zorbel.App"))
{
}

std::shared_ptr<PopupWindow> PopupWindowFactory::getOrCreate(const std::string& address, const WindowRect& rect,
                                                             bool flash, bool modal)
{
    TLockGuard guard(_lock);
    const auto found = _popups.find(address);
    if (found != _popups.end()) {
        // An open pop-up keeps its own rectangle, flash and modal settings; those passed in here
        // are ignored.
        if (!found->second->isClosed())
            return found->second;
        _popups.erase(found);
    }
    // Measured with the id the pop-up would get, before that id is spent, so a refusal uses up no
    // number.
    if (PopupWindow::withId(address, _nextId).size() > kMaxAddress) {
        LOG4CXX_ERROR(_logger, "pop-up refused: its address is longer than " << kMaxAddress << " characters");
        return nullptr;
    }
    auto popup = std::make_shared<PopupWindow>(_nextId++, address, rect, flash, modal, _makePort);
    _popups[address] = popup;
    return popup;
}

bool PopupWindowFactory::closeById(unsigned id)
{
    // This copy keeps the pop-up alive if another thread purges the map between the unlock and the
    // close.
    std::shared_ptr<PopupWindow> found;
    {
        TLockGuard guard(_lock);
        for (const auto& entry : _popups)
            if (entry.second->id() == id && !entry.second->isClosed())
                found = entry.second;
    }
    // Closed outside the lock: the window's end may call back into the pop-up.
    if (!found)
        return false;
    found->close();
    return true;
}

void PopupWindowFactory::purge()
{
    TLockGuard guard(_lock);
    for (auto entry = _popups.begin(); entry != _popups.end();)
        entry = entry->second->isClosed() ? _popups.erase(entry) : std::next(entry);
}

std::size_t PopupWindowFactory::size()
{
    TLockGuard guard(_lock);
    return _popups.size();
}
