#include "programstart.h"

#include "app/theadlessprogram.h"
#include "common/truntimesettings.h"
#include "instancehandover.h"
#include "log/tloggerptr.h"
#include "mailclientutility.h"
#include "platform/tdynamiclibrary.h"
#include "postedworkloop.h"
#include "shellregistry.h"
#include "singleinstanceguard.h"

#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

void ProgramStart::handOverHeadless(int argc, char** argv)
{
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        // The value of "--data" is a folder, not a switch.
        if (std::strcmp(argv[i], "--data") == 0)
            ++i;
        else if (std::strcmp(argv[i], "--headless") == 0)
            headless = true;
    }
    if (!headless)
        return;
    const std::string folder = TDynamicLibrary::programFolder();
    const std::string program = folder + "/" + kHeadlessProgram;
    if (folder.empty() || ::access(program.c_str(), X_OK) != 0)
        return;
    ::execv(program.c_str(), argv);
}

bool ProgramStart::claimInstance()
{
    // Held until the process ends.
    static SingleInstanceGuard guard(SingleInstanceGuard::kProgramName);
    if (guard.isAlreadyRunning()) {
        const bool taken = InstanceHandover::requestOpen();
        std::cout << "Zorbel is running already" << (taken ? "; its window is asked to open" : "") << std::endl;
        return false;
    }
    ShellRegistry().publishUserNumber(static_cast<uint32_t>(TRuntimeSettings::portOffset()));
    return true;
}

void ProgramStart::runHeadless(bool initFlag)
{
    static const TLoggerPtr logger = getLogger("Zorbel.App");
    static InstanceHandover handover([] { LOG4CXX_INFO(logger, "shell: a later start asks to open the window"); });
    // The mail client's work runs on a loop of its own, as on the main
    // thread of the program with windows. Both live until the process ends.
    static PostedWorkLoop loop;
    static std::shared_ptr<MailClientUtility> mailClient = std::make_shared<MailClientUtility>(
        [](int request) { loop.post([request] { mailClient->handle(request); }); });
    THeadlessProgram::run(mailClient, initFlag);
}
