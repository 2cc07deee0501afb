#pragma once

// Stand-in of the structured exception filter around the program's entry:
// catches the fatal signals (SEGV, BUS, FPE, ILL, ABRT) on an alternate stack,
// hands them to a handler and then lets the default action end the process.
class TFatalSignalFilter
{
public:
    typedef void (*Handler)(int signal);

    static bool install(Handler handler);
    // Restores the default actions, so that a deliberate abort is not caught again.
    static void uninstall();
    // Gives the calling thread an alternate signal stack, so that a stack
    // overflow still reaches the handler. install() does this for its own thread.
    static bool prepareThread();
    static const char* signalName(int signal);
};
