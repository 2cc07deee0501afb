#pragma once
#include <string>

// The notification-area icon of the main frame: connection state as icon and
// tip, the window opened by a double click, the tray menu on a right click.
class TrayIcon
{
public:
    virtual ~TrayIcon() = default;
    virtual bool install(const std::string& tip, int icon, unsigned id) = 0;
    virtual bool changeIcon(int icon, const std::string& tip) = 0;
    virtual void remove() = 0;
    // Mouse handling starts here.
    virtual void enable() = 0;
    // A tray on the desktop shows the icon now: the window can be opened
    // from there once it is closed.
    virtual bool shown() const = 0;

    // The picture's name (file "<name>.png" in the icons folder beside the
    // program) of an icon id of the frame; "" for an unknown id.
    static std::string pictureName(int icon);
};
