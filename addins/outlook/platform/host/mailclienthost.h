#pragma once
#include "log/tloggerptr.h"
#include "platform/comabi.h"
#include "platform/tdynamiclibrary.h"

#include <memory>
#include <string>

namespace wexmar {

// The program that stands in for the mail client: registers and unregisters
// an add-in library through its exports, and runs a mailbox with the add-ins
// its add-in keys name, taking driver commands from its input on its
// user-interface thread, so that tests drive a running mail client.
class MailClientHost
{
public:
    // The presence lock the running mail client holds.
    static constexpr const char* kPresenceLock = "ZorbelMailClientStandIn";
    static constexpr const char* kAddinsKey = "Software\\Microsoft\\Office\\Outlook\\Addins";

    MailClientHost();

    // The program's exit code.
    int registerLibrary(const std::string& path, bool unregister);
    // Runs until a "quit" command or a signal (CommandReader); commands is a
    // file descriptor the caller keeps open, whose end quits only with quitAtEnd.
    int run(const std::string& mailbox, int commands, bool quitAtEnd);

private:
    struct LoadedAddin
    {
        std::string progId;
        std::unique_ptr<TDynamicLibrary> library;
        Extensibility* object = nullptr;
    };

    bool connect(const std::string& progId, Application& application, LoadedAddin& addin);

    TLoggerPtr _logger;
};

}
