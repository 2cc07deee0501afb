// The program without windows: initialises and starts the runtime and runs
// until it is told to exit (a signal, or the browser interface's "/Exit").
#include "app/theadlessprogram.h"

#include "app/loggingtaskbarsvr.h"
#include "app/truntimestart.h"
#include "app/truntimewiring.h"
#include "core/truntimeroot.h"
#include "base/ttimings.h"
#include "uisvr/tcliruntimeui.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
// The exit is told through a pipe: writing it is safe in a signal handler,
// and the main thread sleeps in its read until then.
int g_exitPipe[2] = {-1, -1};
void tellExit()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_exitPipe[1], &byte, 1);
}
void onSignal(int)
{
    const int saved = errno;
    tellExit();
    errno = saved;
}

void waitForExit()
{
    char byte;
    while (::read(g_exitPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
}

// Waits for the exit, and meanwhile for the server to listen at last
// (whoever held its port has let it go): true when it does first.
bool waitForExitOrServer(TRuntimeRoot& root)
{
    const int64_t step = TTimings::get(TTimings::TransportReopenWait);
    for (;;) {
        pollfd exitPipe{g_exitPipe[0], POLLIN, 0};
        const int ready = ::poll(&exitPipe, 1, static_cast<int>((step + 999) / 1000));
        if (ready > 0)
            return false;
        if (ready < 0 && errno != EINTR)
            return false;
        if (root.getSeams().uiServerOrigin() == TCliRuntimeUI::getOrigin())
            return true;
    }
}

void tellAddress()
{
    std::cout << "Zorbel browser interface: " + TCliRuntimeUI::getIndexPage() + "\n" << std::flush;
}
}

void THeadlessProgram::run(const std::shared_ptr<MailClientWatcher>& watcher, bool initFlag)
{
    if (::pipe2(g_exitPipe, O_CLOEXEC) != 0) {
        std::cerr << "Zorbel cannot make its exit pipe" << std::endl;
        std::_Exit(1);
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    TRuntimeRoot& root = TRuntimeRoot::instance();
    root.setExitHandler(tellExit);
    LoggingTaskbarSvr shell;
    TRuntimeStart::run(std::make_shared<TRuntimeWiring>(), watcher, initFlag, shell);

    // One piece: the log's lines go to the same stream from other threads.
    // The address is told only once the server listens there: else whoever
    // took the port would answer. It is the pages' start, which a browser opens.
    if (root.getSeams().uiServerOrigin() == TCliRuntimeUI::getOrigin()) {
        tellAddress();
        waitForExit();
    } else {
        std::cout << "Zorbel browser interface: not available: the address " + TCliRuntimeUI::getOrigin() +
                         " is taken by another program (tried again every few seconds)\n"
                  << std::flush;
        // Told as soon as the server has the port after all.
        if (waitForExitOrServer(root)) {
            tellAddress();
            waitForExit();
        }
    }
    // Nothing starts from here on (what was starting has started when it is
    // told). Leave is taken of an add-in that runs (once: "/Exit" took it
    // already), waiting for its answer only while it is there.
    root.beginStop();
    std::cout << std::string("Zorbel exits\n") << std::flush;
    root.shutdownAddinLink();
    root.awaitAddinGoodbye();
    // The runtime's threads end first, last started first: a request still
    // being answered (the "/Exit" itself) gets its answer before the process goes.
    root.stop();
    root.terminate();
    std::_Exit(0);
}
