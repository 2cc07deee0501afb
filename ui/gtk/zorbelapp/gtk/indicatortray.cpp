/*
 * Shows the tray picture through an Ayatana application indicator, made at the first successful
 * look-up of a picture name and reused until it is removed. The library reports when a host takes
 * or loses it, and that flag, not the result of installing, tells whether the icon is shown. Menu
 * choices bypass this class, as the tray menu sends them itself.
 */
#include "indicatortray.h"

#include <libayatana-appindicator/app-indicator.h>

IndicatorTray::IndicatorTray(TrayMenu::Commands commands)
    : _logger(getLogger("Zorbel.App")), _menu(std::move(commands))
{
}

IndicatorTray::~IndicatorTray()
{
    remove();
}

bool IndicatorTray::install(const std::string& tip, int icon, unsigned)
{
    const std::string name = pictureName(icon);
    // Checked first, so an icon without a picture name leaves no half-made indicator behind.
    if (name.empty())
        return false;
    if (!_indicator) {
        // The indicator is chosen because no XEmbed tray runs, so the library's
        // own fallback to a status icon could show nothing; that fallback path
        // also crashed inside the library under the address sanitizer.
        auto* indicatorClass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
        // These entries belong to the class, not to one object, so they are cleared before the
        // indicator is created.
        indicatorClass->fallback = nullptr;
        indicatorClass->unfallback = nullptr;
        _indicator = app_indicator_new_with_path("zorbel", name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 TrayMenu::iconsFolder().c_str());
        app_indicator_set_title(_indicator, "Zorbel");
        app_indicator_set_menu(_indicator, _menu.menu());
        g_signal_connect(_indicator, "connection-changed", G_CALLBACK(onConnection), this);
        LOG4CXX_INFO(_logger, "tray: indicator installed");
    }
    // A new indicator starts passive, which means hidden.
    app_indicator_set_status(_indicator, APP_INDICATOR_STATUS_ACTIVE);
    return changeIcon(icon, tip);
}

bool IndicatorTray::changeIcon(int icon, const std::string& tip)
{
    const std::string name = pictureName(icon);
    if (!_indicator || name.empty())
        return false;
    // The picture goes by bare name, looked up in the folder given at creation; the tip serves as
    // its accessible description.
    app_indicator_set_icon_full(_indicator, name.c_str(), tip.c_str());
    return true;
}

void IndicatorTray::remove()
{
    if (!_indicator)
        return;
    // Disconnected first, so that nothing below, nor a reference held elsewhere, can call back
    // into this object.
    g_signal_handlers_disconnect_by_data(_indicator, this);
    app_indicator_set_status(_indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(_indicator);
    _indicator = nullptr;
    _connected = false;
}

void IndicatorTray::onConnection(AppIndicator*, gboolean connected, gpointer self)
{
    IndicatorTray* tray = static_cast<IndicatorTray*>(self);
    tray->_connected = connected;
    LOG4CXX_INFO(tray->_logger, "tray: indicator " << (connected ? "shown by a host" : "without a host"));
}
