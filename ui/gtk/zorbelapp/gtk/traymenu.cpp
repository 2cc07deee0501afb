/*
 * Builds one GTK menu whose command items carry their number and share one handler. Chosen items
 * and the status icon's double click both pass through the same method, which drops commands until
 * the menu is enabled.
 */
#include "traymenu.h"

#include "mainframe.h"
#include "platform/tdynamiclibrary.h"

namespace {
const char* const kCommandKey = "zorbel-command";
}

TrayMenu::TrayMenu(Commands commands) : _commands(std::move(commands)), _menu(gtk_menu_new())
{
    // A new menu has a floating reference; sinking it makes this object an owner, which the unref
    // in the destructor relies on.
    g_object_ref_sink(_menu);
    add("Open Zorbel", MainFrame::Open, true);
    add("Send Logs", MainFrame::SendLogs, false);
    gtk_menu_shell_append(GTK_MENU_SHELL(_menu), gtk_separator_menu_item_new());
    add("Exit", MainFrame::Exit, false);
    gtk_widget_show_all(_menu);
}

TrayMenu::~TrayMenu()
{
    gtk_widget_destroy(_menu);
    g_object_unref(_menu);
}

void TrayMenu::add(const char* label, int command, bool bold)
{
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    if (bold) {
        // Escaping keeps characters such as & or < in a label from being read as markup.
        gchar* markup = g_markup_printf_escaped("<b>%s</b>", label);
        gtk_label_set_markup(GTK_LABEL(gtk_bin_get_child(GTK_BIN(item))), markup);
        g_free(markup);
    }
    // The number is stored in the pointer value itself, so there is nothing to free.
    g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(command));
    g_signal_connect(item, "activate", G_CALLBACK(onActivate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(_menu), item);
}

void TrayMenu::onActivate(GtkMenuItem* item, gpointer self)
{
    static_cast<TrayMenu*>(self)->command(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey)));
}

void TrayMenu::command(int id)
{
    if (_enabled && _commands)
        _commands(id);
}

std::string TrayMenu::iconsFolder()
{
    return TDynamicLibrary::programFolder() + "/icons";
}
