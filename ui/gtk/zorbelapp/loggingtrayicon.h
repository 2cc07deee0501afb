#pragma once
#include "log/tlogger.h"
#include "trayicon.h"

// The tray icon until the notification area is drawn: it logs each change.
class LoggingTrayIcon : public TrayIcon
{
public:
    LoggingTrayIcon();
    bool install(const std::string& tip, int icon, unsigned id) override;
    bool changeIcon(int icon, const std::string& tip) override;
    void remove() override;
    void enable() override;

private:
    TLoggerPtr _logger;
    bool _installed = false;
};
