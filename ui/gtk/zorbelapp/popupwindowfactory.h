#pragma once
#include "base/tlock.h"
#include "log/tloggerptr.h"
#include "popupwindow.h"

#include <map>
#include <memory>
#include <string>

// The pop-ups by full address: asking again for an address whose pop-up is
// open gives that pop-up; a closed one is replaced. Each new pop-up gets the
// next id (1, 2, ...; never reused).
class PopupWindowFactory
{
public:
    // The longest address a pop-up's view is given, its id included.
    static constexpr std::size_t kMaxAddress = 5120;

    explicit PopupWindowFactory(PopupWindow::PortMaker makePort);

    // Null, with an ERROR logged, when the address with its id is longer
    // than kMaxAddress. The pop-up is shown by the caller.
    std::shared_ptr<PopupWindow> getOrCreate(const std::string& address, const WindowRect& rect, bool flash,
                                             bool modal);
    // Closes the open pop-up with the id; false when there is none.
    bool closeById(unsigned id);
    // Forgets every closed pop-up.
    void purge();
    std::size_t size();

private:
    PopupWindow::PortMaker _makePort;
    TLoggerPtr _logger;
    TLock _lock{"PopupWindowFactoryMutex"};
    // Guarded by _lock, as is _nextId.
    std::map<std::string, std::shared_ptr<PopupWindow>> _popups;
    unsigned _nextId = 1;
};
