/*
 * Keeps one closed flag in step with the window, whether the pop-up or the port ends it, and uses
 * it to choose between opening and raising.
 */
#include "popupwindow.h"

PopupWindow::PopupWindow(unsigned id, const std::string& address, const WindowRect& rect, bool flash, bool modal,
                         const PortMaker& makePort)
    : _id(id), _address(address), _rect(rect), _flash(flash), _modal(modal), _port(makePort([this] { onClosed(); }))
{
}

std::string PopupWindow::withId(const std::string& address, unsigned id)
{
    return address + (address.find('?') == std::string::npos ? "?" : "&") + "winhandle=" + std::to_string(id);
}

void PopupWindow::show()
{
    if (!_closed) {
        _port->bringToFront();
        return;
    }
    // Cleared before the port opens, so a close reported during the opening is not overwritten.
    _closed = false;
    _port->open(_rect, _rect.width() <= kEmptyWidth ? std::string() : withId(_address, _id), _flash, _modal);
}

void PopupWindow::close()
{
    if (!_closed)
        _port->close();
    _closed = true;
}
