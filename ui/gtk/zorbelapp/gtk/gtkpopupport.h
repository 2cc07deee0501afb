#pragma once
#include "popupport.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

// A pop-up's window drawn with GTK: a fixed-size window of class
// "ZorbelPopup" titled "Zorbel" with its own browser view under the pages'
// navigation rule. Escape and the close box close it.
class GtkPopupPort : public PopupPort
{
public:
    // owner: the main window for modal pop-ups (may be null; not owned).
    GtkPopupPort(const std::string& pageBase, GtkWindow* owner, std::function<void()> onClosed);
    ~GtkPopupPort() override;
    GtkPopupPort(const GtkPopupPort&) = delete;
    GtkPopupPort& operator=(const GtkPopupPort&) = delete;

    void open(const WindowRect& rect, const std::string& address, bool flash, bool modal) override;
    void bringToFront() override;
    void close() override;

private:
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean onFocus(GtkWidget* window, GdkEvent*, gpointer);

    std::string _pageBase;
    GtkWindow* _owner;
    std::function<void()> _onClosed;
    GtkWidget* _window = nullptr;
};
