#include "gtkshell.h"

#include "app/tprogramsetup.h"
#include "core/truntimeroot.h"
#include "gtkpopupport.h"
#include "gtkwindowport.h"
#include "instancehandover.h"
#include "gtksplashwindow.h"
#include "mailclientutility.h"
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

#include <csignal>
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

// Runs on the main loop, where the signal is only noted.
gboolean onExitSignal(gpointer frame)
{
    static_cast<MainFrame*>(frame)->exitApplication();
    return G_SOURCE_CONTINUE;
}

gboolean onClockInput(gint, GIOCondition, gpointer data)
{
    ClockTag* tag = static_cast<ClockTag*>(data);
    if (tag->watch->changed())
        tag->frame->onTimeChange();
    return tag->watch->fd() >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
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
    // Objects of the process's life, owned here: this function never returns
    // (the exit ends the process without destroying them, under the
    // runtime's threads), so they outlive every call that reaches them.
    auto port = std::make_unique<GtkWindowPort>(TCliRuntimeUI::getBaseUrl());
    MainFrame* frame = nullptr;
    std::unique_ptr<TrayIcon> tray = TrayChoice::make([&frame](int command) {
        if (frame)
            frame->onCommand(command);
    });
    auto splash = std::make_unique<GtkSplashWindow>(*port);
    auto registry = std::make_unique<ShellRegistry>();
    auto runtime = std::make_unique<RuntimeHost>();
    const std::string pageBase = TCliRuntimeUI::getBaseUrl();
    GtkWindowPort* portView = port.get();
    auto popups = std::make_unique<PopupWindowFactory>([portView, pageBase](std::function<void()> onClosed) {
        return std::unique_ptr<PopupPort>(new GtkPopupPort(pageBase, portView->window(), std::move(onClosed)));
    });
    auto mainFrame = std::make_unique<MainFrame>(*port, *tray, *splash, *registry, *runtime, *popups);
    frame = mainFrame.get();
    port->setFrame(frame);
    runtime->setCommandInterface(
        std::make_unique<TaskbarSvr>(*frame, *registry, post, TDynamicLibrary::programPath()));
    auto mailClient = std::make_shared<MailClientUtility>(
        [frame](int request) { post([frame, request] { frame->onMailClientRequest(request); }); });
    frame->setMailClient(mailClient);
    runtime->setMailClientWatcher(mailClient);
    frame->setStartFlag(commandLine.init());
    TRuntimeRoot::instance().setExitHandler([frame] { post([frame] { frame->exitApplication(); }); });
    // A desktop's logout or a script ends the program as its exit command
    // does: the runtime stops, its databases left whole.
    for (const int signal : {SIGTERM, SIGINT})
        g_unix_signal_add(signal, onExitSignal, frame);

    if (!frame->create()) {
        std::cerr << "Main window creation failed!" << std::endl;
        port->endProcess(0);
    }
    InstanceHandover handover([frame] { post([frame] { frame->onHandover(); }); });
    TClockChangeWatch watch;
    ClockTag clockTag{&watch, frame};
    if (watch.fd() >= 0)
        g_unix_fd_add(watch.fd(), G_IO_IN, onClockInput, &clockTag);
    if (!commandLine.systray())
        frame->onCommand(MainFrame::Open);
    // One piece: the log's lines go to the same stream from other threads.
    // The page the window starts with, which a browser opens as well.
    std::cout << "Zorbel browser interface: " + TCliRuntimeUI::getIndexPage() + "\n" << std::flush;
    gtk_main();
    port->endProcess(1);
    std::_Exit(1);
}
