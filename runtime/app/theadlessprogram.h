#pragma once
#include <memory>

class MailClientWatcher;

// The program without windows ("--headless", or when no display opens):
// initialises and starts the runtime and runs until it is told to exit (a
// signal, or the browser interface's "/Exit"). What the runtime sends to the
// shell is only logged; the runtime starts as the desktop's does
// (TRuntimeStart), with the mail-client watcher given, if any.
class THeadlessProgram
{
public:
    // After TProgramSetup::prepare; does not return.
    [[noreturn]] static void run(const std::shared_ptr<MailClientWatcher>& watcher = nullptr,
                                 bool initFlag = false);
};
