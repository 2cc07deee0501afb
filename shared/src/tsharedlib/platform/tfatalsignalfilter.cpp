/*
 * Passes fatal signals to one handler, then lets the process die of the same signal. install
 * stores the handler before registering onSignal, so a signal arriving in between finds it. The
 * alternate stack belongs to a thread: install prepares only its caller, and other threads need
 * prepareThread.
 */
#include "platform/tfatalsignalfilter.h"

#include "platform/taltsignalstack.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::atomic<TFatalSignalFilter::Handler> g_handler{nullptr};
std::atomic<bool> g_inHandler{false};
// Goes with the thread, putting back the stack it had before.
thread_local TAltSignalStack t_altStack;

void onSignal(int signal, siginfo_t*, void*)
{
    // A second fault inside the handler goes straight to the default action.
    if (!g_inHandler.exchange(true)) {
        if (TFatalSignalFilter::Handler handler = g_handler.load())
            handler(signal);
    }
    // The signal is blocked while onSignal runs, so the raised one takes effect on return, with
    // the default action.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
}

bool TFatalSignalFilter::prepareThread()
{
    return t_altStack.install();
}

bool TFatalSignalFilter::install(Handler handler)
{
    g_handler.store(handler);
    g_inHandler.store(false);
    bool ok = prepareThread();
    struct sigaction action{};
    action.sa_sigaction = &onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // sigaction stands before "&& ok", so one failure doesn't keep the remaining signals from
    // being registered.
    for (int signal : kSignals)
        ok = sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
}

void TFatalSignalFilter::uninstall()
{
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
}

const char* TFatalSignalFilter::signalName(int signal)
{
    switch (signal) {
    case 0: return "uncaught exception";
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}
