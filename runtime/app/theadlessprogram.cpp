// The program without windows: initialises and starts the runtime and runs
// until it is told to exit (a signal, or the browser interface's "/Exit").
#include "app/theadlessprogram.h"

#include "app/loggingtaskbarsvr.h"
#include "app/truntimewiring.h"
#include "core/truntimeroot.h"
#include "uisvr/tifruntimeui.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_exit = 0;
void onSignal(int) { g_exit = 1; }
}

void THeadlessProgram::run()
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    TRuntimeRoot& root = TRuntimeRoot::instance();
    root.setSeams(std::make_shared<TRuntimeWiring>());
    root.setExitHandler([] { g_exit = 1; });
    root.init();
    LoggingTaskbarSvr shell;
    shell.Initialize();
    shell.Start();
    root.start();

    std::cout << "Zorbel browser interface: http://127.0.0.1:" << TIfRuntimeUI::uiPort() << "/" << std::endl;
    while (!g_exit)
        ::usleep(100000);
    std::cout << "Zorbel exits" << std::endl;
    // As the desktop shell does: no module-by-module shut-down.
    std::_Exit(0);
}
