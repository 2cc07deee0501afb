#pragma once
#include <memory>

class MailClientWatcher;
class TIfCommand;
class TRuntimeSeams;

// The runtime's start as the program makes it, with windows or without, in
// one order: the root wired with the seams, the mail-client watcher handed
// over, the root initialised, the "/init" flag set, the shell's command
// interface "TaskbarSvr" initialised and started, then the root started.
class TRuntimeStart
{
public:
    // watcher: none where nothing watches the mail client. shell: owned by
    // the caller; it must outlive the runtime. A module that fails to
    // initialise is logged and skipped at start. Returns the root's start.
    static bool run(const std::shared_ptr<TRuntimeSeams>& seams, const std::shared_ptr<MailClientWatcher>& watcher,
                    bool initFlag, TIfCommand& shell);
};
