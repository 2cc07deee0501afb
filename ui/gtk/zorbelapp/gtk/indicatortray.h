#pragma once
#include "log/tloggerptr.h"
#include "traymenu.h"
#include "trayicon.h"

typedef struct _AppIndicator AppIndicator;

// The tray icon where no XEmbed notification area runs: an application
// indicator (StatusNotifierItem). Its host shows only the picture and the
// tray menu, so the tip and the double click have no place there. Main
// thread only.
class IndicatorTray : public TrayIcon
{
public:
    explicit IndicatorTray(TrayMenu::Commands commands);
    ~IndicatorTray() override;
    IndicatorTray(const IndicatorTray&) = delete;
    IndicatorTray& operator=(const IndicatorTray&) = delete;

    bool install(const std::string& tip, int icon, unsigned id) override;
    bool changeIcon(int icon, const std::string& tip) override;
    void remove() override;
    void enable() override { _menu.enable(); }
    // While a host (a StatusNotifierWatcher) has taken the indicator.
    bool shown() const override { return _indicator && _connected; }

private:
    static void onConnection(AppIndicator*, gboolean connected, gpointer self);

    TLoggerPtr _logger;
    TrayMenu _menu;
    AppIndicator* _indicator = nullptr;
    bool _connected = false;
};
