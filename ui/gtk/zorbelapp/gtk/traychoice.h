#pragma once
#include "traymenu.h"

#include <memory>

class TrayIcon;

// Which tray icon the desktop takes, chosen once at start: the status icon
// where an XEmbed notification area runs (the owner of the selection
// "_NET_SYSTEM_TRAY_S<screen>"), else an application indicator.
class TrayChoice
{
public:
    static bool xembedTrayRuns();
    static std::unique_ptr<TrayIcon> make(TrayMenu::Commands commands);
};
