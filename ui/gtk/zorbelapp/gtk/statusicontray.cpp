/*
 * Runs a GtkStatusIcon: creates it on the first install, changes its picture and tooltip together
 * and turns mouse presses into commands or the tray menu. Installing and changing share one
 * picture setter and return its result, so a failed install can still leave an icon object in
 * place, and a later change can give it its picture.
 */
#include "statusicontray.h"

#include "mainframe.h"

// GtkStatusIcon is deprecated but is the toolkit's one XEmbed tray icon.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

StatusIconTray::StatusIconTray(TrayMenu::Commands commands)
    : _logger(getLogger("Zorbel.App")), _menu(std::move(commands))
{
}

StatusIconTray::~StatusIconTray()
{
    remove();
}

bool StatusIconTray::install(const std::string& tip, int icon, unsigned)
{
    if (_icon)
        return setPicture(icon, tip);
    _icon = gtk_status_icon_new();
    gtk_status_icon_set_title(_icon, "Zorbel");
    g_signal_connect(_icon, "button-press-event", G_CALLBACK(onButton), this);
    // The tray may take the icon in some time after install() returns, so embedding is followed by
    // signal and shown() asks the toolkit anew.
    g_signal_connect(_icon, "notify::embedded", G_CALLBACK(onEmbedded), this);
    const bool ok = setPicture(icon, tip);
    gtk_status_icon_set_visible(_icon, TRUE);
    LOG4CXX_INFO(_logger, "tray: status icon installed");
    return ok;
}

bool StatusIconTray::changeIcon(int icon, const std::string& tip)
{
    return _icon && setPicture(icon, tip);
}

bool StatusIconTray::setPicture(int icon, const std::string& tip)
{
    const std::string name = pictureName(icon);
    GdkPixbuf* picture =
        name.empty() ? nullptr : gdk_pixbuf_new_from_file((TrayMenu::iconsFolder() + "/" + name + ".png").c_str(), nullptr);
    // Leaving before either setter keeps the old picture and the old tip together.
    if (!picture)
        return false;
    gtk_status_icon_set_from_pixbuf(_icon, picture);
    // The status icon holds its own reference to the picture.
    g_object_unref(picture);
    gtk_status_icon_set_tooltip_text(_icon, tip.c_str());
    return true;
}

bool StatusIconTray::shown() const
{
    return _icon && gtk_status_icon_is_embedded(_icon);
}

void StatusIconTray::remove()
{
    if (!_icon)
        return;
    gtk_status_icon_set_visible(_icon, FALSE);
    g_object_unref(_icon);
    _icon = nullptr;
}

gboolean StatusIconTray::onButton(GtkStatusIcon*, GdkEventButton* event, gpointer self)
{
    StatusIconTray* tray = static_cast<StatusIconTray*>(self);
    // Before the menu is enabled a click is swallowed, so the menu does not even open.
    if (!tray->_menu.enabled())
        return TRUE;
    // GDK reports a double click as single presses plus one GDK_2BUTTON_PRESS; only the latter
    // matches, so Open is sent once.
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1)
        tray->_menu.command(MainFrame::Open);
    else if (event->type == GDK_BUTTON_PRESS && event->button == 3)
        gtk_menu_popup_at_pointer(tray->_menu.menu(), reinterpret_cast<GdkEvent*>(event));
    return TRUE;
}

void StatusIconTray::onEmbedded(GObject*, GParamSpec*, gpointer self)
{
    StatusIconTray* tray = static_cast<StatusIconTray*>(self);
    // The property also changes when the tray lets go of the icon; only its arrival is logged.
    if (tray->_icon && gtk_status_icon_is_embedded(tray->_icon))
        LOG4CXX_INFO(tray->_logger, "tray: embedded");
}

G_GNUC_END_IGNORE_DEPRECATIONS
