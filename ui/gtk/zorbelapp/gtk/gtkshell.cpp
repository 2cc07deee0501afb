#include "gtkshell.h"

#include "app/tprogramsetup.h"
#include "core/truntimeroot.h"
#include "gtkpopupport.h"
#include "gtkwindowport.h"
#include "instancehandover.h"
#include "gtksplashwindow.h"
#include "mainframe.h"
#include "platform/tclockchangewatch.h"
#include "platform/tdynamiclibrary.h"
#include "popupwindowfactory.h"
#include "runtimehost.h"
#include "shellcommandline.h"
#include "shellregistry.h"
#include "traychoice.h"
#include "trayicon.h"
#include "taskbarsvr.h"
#include "uisvr/tcliruntimeui.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace {
gboolean runPosted(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

struct ClockTag
{
    TClockChangeWatch* watch;
    MainFrame* frame;
};

gboolean onClockInput(gint, GIOCondition, gpointer data)
{
    ClockTag* tag = static_cast<ClockTag*>(data);
    if (tag->watch->changed())
        tag->frame->onTimeChange();
    return G_SOURCE_CONTINUE;
}
}

bool GtkShell::openDisplay(int& argc, char**& argv)
{
    // The window class "Zorbel" follows the program's name.
    g_set_prgname("zorbel");
    if (!gtk_init_check(&argc, &argv))
        return false;
    gdk_set_program_class("Zorbel");
    return true;
}

void GtkShell::post(std::function<void()> call)
{
    g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new std::function<void()>(std::move(call)),
                    [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkShell::run(const ShellCommandLine& commandLine)
{
    // Objects of the process's life: the exit ends the process without
    // destroying them, under the runtime's threads.
    GtkWindowPort* port = new GtkWindowPort(TCliRuntimeUI::getBaseUrl());
    // The tray's commands go to the frame made below; this function never
    // returns, so the variable outlives the tray.
    MainFrame* frame = nullptr;
    TrayIcon* tray = TrayChoice::make([&frame](int command) {
                         if (frame)
                             frame->onCommand(command);
                     }).release();
    GtkSplashWindow* splash = new GtkSplashWindow(*port);
    ShellRegistry* registry = new ShellRegistry();
    RuntimeHost* runtime = new RuntimeHost();
    const std::string pageBase = TCliRuntimeUI::getBaseUrl();
    PopupWindowFactory* popups = new PopupWindowFactory([port, pageBase](std::function<void()> onClosed) {
        return std::unique_ptr<PopupPort>(new GtkPopupPort(pageBase, port->window(), std::move(onClosed)));
    });
    frame = new MainFrame(*port, *tray, *splash, *registry, *runtime, *popups);
    port->setFrame(frame);
    runtime->setCommandInterface(
        std::make_unique<TaskbarSvr>(*frame, *registry, post, TDynamicLibrary::programPath()));
    frame->setStartFlag(commandLine.init());
    TRuntimeRoot::instance().setExitHandler([frame] { post([frame] { frame->exitApplication(); }); });

    if (!frame->create()) {
        std::cerr << "Main window creation failed!" << std::endl;
        port->endProcess(0);
    }
    new InstanceHandover([frame] { post([frame] { frame->onHandover(); }); });
    TClockChangeWatch* watch = new TClockChangeWatch();
    if (watch->fd() >= 0)
        g_unix_fd_add(watch->fd(), G_IO_IN, onClockInput, new ClockTag{watch, frame});
    if (!commandLine.systray())
        frame->onCommand(MainFrame::Open);
    std::cout << "Zorbel browser interface: " << pageBase << std::endl;
    gtk_main();
    port->endProcess(1);
    std::_Exit(1);
}
