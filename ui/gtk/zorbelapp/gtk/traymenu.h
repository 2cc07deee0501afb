#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string>

// The tray menu ("Open Zorbel" as the default item, drawn bold, "Send Logs",
// a separator, "Exit"), shared by both kinds of tray icon. Its choices, and
// the icon's clicks, reach the frame as commands once the menu is enabled;
// before that they are ignored.
class TrayMenu
{
public:
    using Commands = std::function<void(int)>;

    explicit TrayMenu(Commands commands);
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    GtkMenu* menu() const { return GTK_MENU(_menu); }
    void enable() { _enabled = true; }
    bool enabled() const { return _enabled; }
    // The command, when enabled.
    void command(int id);
    // The folder of the icon pictures, beside the program.
    static std::string iconsFolder();

private:
    static void onActivate(GtkMenuItem* item, gpointer self);
    void add(const char* label, int command, bool bold);

    Commands _commands;
    GtkWidget* _menu;
    bool _enabled = false;
};
