// The program: initialises and starts the runtime and runs until it is told
// to exit (a signal, or the browser interface's "/Exit").
#include "app/taskbarsvr.h"
#include "app/truntimewiring.h"
#include "common/truntimesettings.h"
#include "core/tlogger.h"
#include "core/truntimeroot.h"
#include "platform/tappdatafolder.h"
#include "uisvr/tifruntimeui.h"

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/propertyconfigurator.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {
// Set by a signal or by a request thread; lock-free, so safe in a handler.
std::atomic<bool> g_exit{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the exit flag is set in a signal handler");
void onSignal(int) { g_exit = true; }

std::string setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}
}

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --data <folder>: the product folder lives there instead of the user's.
        if (arg == "--data" && i + 1 < argc)
            ::setenv(TAppDataFolder::kRootVariable, argv[++i], 1);
    }
    const std::string logConfig = setting("ZORBEL_LOG_CONFIG", "");
    if (!logConfig.empty())
        log4cxx::PropertyConfigurator::configure(logConfig);
    else
        log4cxx::BasicConfigurator::configure();

    TLogger::Settings upload;
    upload.server = setting("ZORBEL_LOG_FTP_SERVER", "");
    upload.login.user = setting("ZORBEL_LOG_FTP_USER", "anonymous");
    upload.login.password = setting("ZORBEL_LOG_FTP_PASSWORD", "pwqk");
    TLogger::instance().setSettings(upload);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    TRuntimeRoot& root = TRuntimeRoot::instance();
    root.setSeams(std::make_shared<TRuntimeWiring>());
    root.setExitHandler([] { g_exit = true; });
    root.init();
    TaskbarSvr shell;
    shell.Initialize();
    shell.Start();
    root.start();

    std::cout << "Zorbel browser interface: http://127.0.0.1:" << TIfRuntimeUI::uiPort() << "/" << std::endl;
    while (!g_exit)
        ::usleep(100000);
    std::cout << "Zorbel exits" << std::endl;
    // The runtime's threads end first, last started first: a request still
    // being answered (the "/Exit" itself) gets its answer before the process goes.
    root.stop();
    root.terminate();
    std::_Exit(0);
}
