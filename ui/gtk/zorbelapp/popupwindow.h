#pragma once
#include "popupport.h"

#include <functional>
#include <memory>
#include <string>

// A page the pages open in a window of its own. The page learns its pop-up's
// id through the parameter "winhandle" of its address; the id is a number of
// the factory, never a window handle. Closed until it first shows and again
// once its window closed; the factory then gives a new pop-up for its address.
class PopupWindow
{
public:
    // Makes the window's port; onClosed is called by the port.
    using PortMaker = std::function<std::unique_ptr<PopupPort>(std::function<void()> onClosed)>;
    // Up to this width the window stays empty.
    static constexpr int kEmptyWidth = 5;

    PopupWindow(unsigned id, const std::string& address, const WindowRect& rect, bool flash, bool modal,
                const PortMaker& makePort);
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;

    unsigned id() const { return _id; }
    const std::string& address() const { return _address; }
    bool isClosed() const { return _closed; }
    // Opens the window when closed, else brings it to the front.
    void show();
    void close();

    // The address with "winhandle=<id>" appended after "&" when it has a "?",
    // else after "?".
    static std::string withId(const std::string& address, unsigned id);

private:
    void onClosed() { _closed = true; }

    const unsigned _id;
    const std::string _address;
    const WindowRect _rect;
    const bool _flash;
    const bool _modal;
    bool _closed = true;
    std::unique_ptr<PopupPort> _port;
};
