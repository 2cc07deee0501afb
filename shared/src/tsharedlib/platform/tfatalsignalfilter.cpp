#include "platform/tfatalsignalfilter.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace {
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::atomic<TFatalSignalFilter::Handler> g_handler{nullptr};
std::atomic<bool> g_inHandler{false};
// A thread's alternate stack. The kernel keeps using it until it is
// unregistered, so the thread's end first puts back the stack it had before
// (none, or one of a runtime library) and only then frees the memory.
class AltStack
{
public:
    bool install()
    {
        if (_memory)
            return true;
        const size_t size = 64 * 1024;
        std::unique_ptr<char[]> memory(new char[size]);
        stack_t ss{};
        ss.ss_sp = memory.get();
        ss.ss_size = size;
        ss.ss_flags = 0;
        if (sigaltstack(&ss, &_previous) != 0)
            return false;
        _memory = std::move(memory);
        return true;
    }

    ~AltStack()
    {
        if (!_memory)
            return;
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != _memory.get())
            return;
        if (_previous.ss_flags & SS_DISABLE) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        } else {
            _previous.ss_flags = 0;
            sigaltstack(&_previous, nullptr);
        }
    }

private:
    std::unique_ptr<char[]> _memory;
    stack_t _previous{};
};
thread_local AltStack t_altStack;

void onSignal(int signal, siginfo_t*, void*)
{
    // A second fault inside the handler goes straight to the default action.
    if (!g_inHandler.exchange(true)) {
        if (TFatalSignalFilter::Handler handler = g_handler.load())
            handler(signal);
    }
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
