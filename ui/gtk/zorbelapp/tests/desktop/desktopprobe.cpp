// What the desktop tests ask of the shell's windows outside the program:
//   tray                        exit 0 when an XEmbed tray runs, 1 when not
//   grey                        the desktop's background becomes #808080
//   popup <page base> <address> <left> <top> <right> <bottom>
//                               the pop-up of the address, asked for twice,
//                               until it closes; prints the factory's count
// Exit 2 without a display.
#include "gtk/gtkpopupport.h"
#include "popupwindowfactory.h"
#include "gtk/traychoice.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <string>

// Last: the X headers' macros collide with names of the project.
#include <X11/Xlib.h>

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "grey") {
        Display* x = XOpenDisplay(nullptr);
        if (!x)
            return 2;
        XSetWindowBackground(x, DefaultRootWindow(x), 0x808080);
        XClearWindow(x, DefaultRootWindow(x));
        XCloseDisplay(x);
        return 0;
    }
    if (!gtk_init_check(&argc, &argv))
        return 2;
    if (mode == "tray")
        return TrayChoice::xembedTrayRuns() ? 0 : 1;
    if (mode != "popup" || argc != 8)
        return 64;
    const std::string pageBase = argv[2];
    PopupWindowFactory factory([&pageBase](std::function<void()> onClosed) {
        return std::unique_ptr<PopupPort>(new GtkPopupPort(pageBase, nullptr, [onClosed] {
            onClosed();
            gtk_main_quit();
        }));
    });
    const WindowRect rect{std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7])};
    for (int i = 0; i < 2; ++i) {
        std::shared_ptr<PopupWindow> popup = factory.getOrCreate(argv[3], rect, false, false);
        if (!popup)
            return 1;
        popup->show();
        std::cout << "popup " << popup->id() << std::endl;
    }
    std::cout << "popups: " << factory.size() << std::endl;
    gtk_main();
    std::cout << "popup closed" << std::endl;
    return 0;
}
