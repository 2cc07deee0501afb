// The mail client's stand-in:
//   mailclient register <library>     calls the library's DllRegisterServer
//   mailclient unregister <library>   calls its DllUnregisterServer
//   mailclient run <mailbox> [script] runs the mailbox with the registered
//                                     add-ins; driver commands come from the
//                                     script, else from standard input; it
//                                     runs until "quit" or a signal (SIGINT,
//                                     SIGTERM, SIGHUP), and until the end of
//                                     its input only when that is a terminal
#include "log/tguardedlayout.h"
#include "log/tlogconfig.h"
#include "platform/host/mailclienthost.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // The host's log is its story of the add-ins' lives: INFO unless asked otherwise.
    ::setenv("ZORBEL_LOG_LEVEL", "INFO", 0);
    TLogConfig::configureConsole();
    // The host's own appenders: the add-in's lines reach them too.
    TGuardedLayout::guardAll();
    const std::string verb = argc > 1 ? argv[1] : "";
    wexmar::MailClientHost host;
    if ((verb == "register" || verb == "unregister") && argc == 3)
        return host.registerLibrary(argv[2], verb == "unregister");
    if (verb == "run" && (argc == 3 || argc == 4)) {
        if (argc == 3)
            return host.run(argv[2], STDIN_FILENO, ::isatty(STDIN_FILENO) == 1);
        const int script = ::open(argv[3], O_RDONLY | O_CLOEXEC);
        if (script < 0) {
            std::cerr << "cannot read " << argv[3] << "\n";
            return 2;
        }
        const int code = host.run(argv[2], script, false);
        ::close(script);
        return code;
    }
    std::cerr << "usage: mailclient register|unregister <library> | run <mailbox> [script]\n";
    return 2;
}
