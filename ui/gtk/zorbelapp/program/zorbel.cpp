// The program's entry: one running copy per user; a later start hands over to
// it and ends. With a display the desktop shell runs; with "--headless", or
// when no display opens, the runtime runs without windows.
#include "app/tprogramsetup.h"
#include "gtk/gtkshell.h"
#include "programstart.h"
#include "shellcommandline.h"

#include <iostream>

int main(int argc, char** argv)
{
    ProgramStart::handOverHeadless(argc, argv);
    const ShellCommandLine commandLine(TProgramSetup::prepare(argc, argv));
    if (!ProgramStart::claimInstance())
        return 0;
    if (!commandLine.headless()) {
        if (GtkShell::openDisplay(argc, argv))
            GtkShell::run(commandLine);
        std::cout << "Zorbel: no display to open; running without windows" << std::endl;
    }
    ProgramStart::runHeadless(commandLine.init());
}
