// The program's entry: one running copy per user; a later start hands over to
// it and ends. With a display the desktop shell runs; with "--headless", or
// when no display opens, the runtime runs without windows.
#include "app/theadlessprogram.h"
#include "app/tprogramsetup.h"
#include "gtk/gtkshell.h"
#include "instancehandover.h"
#include "log/tlogger.h"
#include "common/truntimesettings.h"
#include "shellcommandline.h"
#include "shellregistry.h"
#include "singleinstanceguard.h"

#include <iostream>

int main(int argc, char** argv)
{
    const ShellCommandLine commandLine(TProgramSetup::prepare(argc, argv));
    // Held until the process ends.
    static SingleInstanceGuard guard(SingleInstanceGuard::kProgramName);
    if (guard.isAlreadyRunning()) {
        const bool taken = InstanceHandover::requestOpen();
        std::cout << "Zorbel is running already" << (taken ? "; its window is asked to open" : "") << std::endl;
        return 0;
    }
    ShellRegistry().publishUserNumber(static_cast<uint32_t>(TRuntimeSettings::portOffset()));
    if (!commandLine.headless()) {
        if (GtkShell::openDisplay(argc, argv))
            GtkShell::run(commandLine);
        std::cout << "Zorbel: no display to open; running without windows" << std::endl;
    }
    static const TLoggerPtr logger = getLogger("Zorbel.App");
    static InstanceHandover handover([] { LOG4CXX_INFO(logger, "shell: a later start asks to open the window"); });
    THeadlessProgram::run();
}
