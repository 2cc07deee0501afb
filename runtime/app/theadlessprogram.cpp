// The program without windows: initialises and starts the runtime and runs
// until it is told to exit (a signal, or the browser interface's "/Exit").
#include "app/theadlessprogram.h"

#include "app/loggingtaskbarsvr.h"
#include "app/truntimewiring.h"
#include "core/truntimeroot.h"
#include "uisvr/tifruntimeui.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace {
// Set by a signal or by a request thread; lock-free, so safe in a handler.
std::atomic<bool> g_exit{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the exit flag is set in a signal handler");
void onSignal(int) { g_exit = true; }
}

void THeadlessProgram::run()
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    TRuntimeRoot& root = TRuntimeRoot::instance();
    root.setSeams(std::make_shared<TRuntimeWiring>());
    root.setExitHandler([] { g_exit = true; });
    root.init();
    LoggingTaskbarSvr shell;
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
