#pragma once
#include "windowport.h"

#include <string>

// All a pop-up needs of its window; one port per pop-up. The port tells its
// pop-up when the window closed (Escape or the close box). Main thread only.
class PopupPort
{
public:
    virtual ~PopupPort() = default;
    // A window of the rectangle's place and size that cannot be resized,
    // with a browser view on the address; an empty address: no view.
    // flash: the window asks for attention until it has the focus; modal:
    // the main window takes no input while it is open.
    virtual void open(const WindowRect& rect, const std::string& address, bool flash, bool modal) = 0;
    virtual void bringToFront() = 0;
    virtual void close() = 0;
};
