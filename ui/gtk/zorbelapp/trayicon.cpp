#include "trayicon.h"

#include "mainframe.h"

std::string TrayIcon::pictureName(int icon)
{
    switch (icon) {
    case MainFrame::IconOnline:
        return "zorbel-online";
    case MainFrame::IconNewMessages:
        return "zorbel-messages";
    case MainFrame::IconOffline:
        return "zorbel-offline";
    default:
        return std::string();
    }
}
