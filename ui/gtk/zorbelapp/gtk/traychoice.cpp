/*
 * Asks the X server whether a tray owns the default screen's tray selection, and builds the
 * matching kind of icon, which takes over the commands.
 */
#include "traychoice.h"

#include "indicatortray.h"
#include "log/tloggerptr.h"
#include "statusicontray.h"

#include <string>

// Last: the X headers' macros collide with names of the project.
#include <gdk/gdkx.h>

bool TrayChoice::xembedTrayRuns()
{
    GdkDisplay* display = gdk_display_get_default();
    // On another backend, such as Wayland, the X calls below cannot be used, so the indicator is
    // chosen.
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // For screen 0 this gives "_NET_SYSTEM_TRAY_S0".
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

std::unique_ptr<TrayIcon> TrayChoice::make(TrayMenu::Commands commands)
{
    const bool xembed = xembedTrayRuns();
    LOG4CXX_INFO(getLogger("Zorbel.App"), "tray: " << (xembed ? "status icon" : "indicator") << " chosen");
    if (xembed)
        return std::make_unique<StatusIconTray>(std::move(commands));
    return std::make_unique<IndicatorTray>(std::move(commands));
}
