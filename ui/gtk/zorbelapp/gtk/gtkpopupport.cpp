/*
 * Shows one pop-up window at a time and reports its closing. open() builds the window, with a page
 * view if there is an address; Escape and the close box reach close() through the signal handlers.
 * _window ties these together: it is null while no window is open, and the methods test it before
 * they act.
 */
#include "gtkpopupport.h"

#include "gtkpageview.h"

#include <webkit2/webkit2.h>

GtkPopupPort::GtkPopupPort(const std::string& pageBase, GtkWindow* owner, std::function<void()> onClosed)
    : _pageBase(pageBase), _owner(owner), _onClosed(std::move(onClosed))
{
}

GtkPopupPort::~GtkPopupPort()
{
    // Unlike close(), this does not call _onClosed.
    if (_window)
        gtk_widget_destroy(_window);
}

void GtkPopupPort::open(const WindowRect& rect, const std::string& address, bool flash, bool modal)
{
    if (_window)
        return;
    _window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(GTK_WINDOW(_window), "zorbel-popup", "ZorbelPopup");
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_title(GTK_WINDOW(_window), "Zorbel");
    gtk_window_set_type_hint(GTK_WINDOW(_window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(GTK_WINDOW(_window), FALSE);
    // A window that cannot be resized takes its size from the request, so the request sets the
    // size here.
    gtk_widget_set_size_request(_window, rect.width(), rect.height());
    gtk_window_move(GTK_WINDOW(_window), rect.left, rect.top);
    g_signal_connect(_window, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(_window, "key-press-event", G_CALLBACK(onKey), this);
    if (modal) {
        gtk_window_set_modal(GTK_WINDOW(_window), TRUE);
        if (_owner)
            gtk_window_set_transient_for(GTK_WINDOW(_window), _owner);
    }
    if (!address.empty()) {
        GtkWidget* view = GtkPageView::create(_pageBase);
        gtk_container_add(GTK_CONTAINER(_window), view);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
    }
    gtk_widget_show_all(_window);
    if (flash) {
        // Until the window has the focus.
        gtk_window_set_urgency_hint(GTK_WINDOW(_window), TRUE);
        g_signal_connect(_window, "focus-in-event", G_CALLBACK(onFocus), nullptr);
    }
}

void GtkPopupPort::bringToFront()
{
    if (_window)
        gtk_window_present(GTK_WINDOW(_window));
}

void GtkPopupPort::close()
{
    if (!_window)
        return;
    gtk_widget_destroy(_window);
    // Cleared before the callback, so that an open() or close() called from it finds no window
    // instead of a destroyed one.
    _window = nullptr;
    _onClosed();
}

gboolean GtkPopupPort::onDelete(GtkWidget*, GdkEvent*, gpointer self)
{
    static_cast<GtkPopupPort*>(self)->close();
    // TRUE keeps GTK from its default answer to the event, which is to destroy the window that
    // close() has already destroyed.
    return TRUE;
}

gboolean GtkPopupPort::onKey(GtkWidget*, GdkEventKey* event, gpointer self)
{
    if (event->keyval != GDK_KEY_Escape)
        return FALSE;
    static_cast<GtkPopupPort*>(self)->close();
    return TRUE;
}

gboolean GtkPopupPort::onFocus(GtkWidget* window, GdkEvent*, gpointer)
{
    gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
    // FALSE lets GTK go on with its own focus handling.
    return FALSE;
}
