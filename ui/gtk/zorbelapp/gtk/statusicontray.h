#pragma once
#include "log/tloggerptr.h"
#include "traymenu.h"
#include "trayicon.h"

// The tray icon where an XEmbed notification area runs (GtkStatusIcon):
// picture and tip, a double click opens the window, a right click shows the
// tray menu. Main thread only.
class StatusIconTray : public TrayIcon
{
public:
    explicit StatusIconTray(TrayMenu::Commands commands);
    ~StatusIconTray() override;
    StatusIconTray(const StatusIconTray&) = delete;
    StatusIconTray& operator=(const StatusIconTray&) = delete;

    bool install(const std::string& tip, int icon, unsigned id) override;
    bool changeIcon(int icon, const std::string& tip) override;
    void remove() override;
    void enable() override { _menu.enable(); }
    bool shown() const override;

private:
    static gboolean onButton(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static void onEmbedded(GObject*, GParamSpec*, gpointer self);
    bool setPicture(int icon, const std::string& tip);

    TLoggerPtr _logger;
    TrayMenu _menu;
    GtkStatusIcon* _icon = nullptr;
};
