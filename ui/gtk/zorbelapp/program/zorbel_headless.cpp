// The program without windows, and without the toolkit's libraries: what
// "zorbel --headless" runs. One running copy per user, as for "zorbel".
#include "app/tprogramsetup.h"
#include "programstart.h"
#include "shellcommandline.h"

int main(int argc, char** argv)
{
    const ShellCommandLine commandLine(TProgramSetup::prepare(argc, argv));
    if (!ProgramStart::claimInstance())
        return 0;
    ProgramStart::runHeadless(commandLine.init());
}
