#pragma once
#include "log/tlogger.h"
#include "platform/hostuiloop.h"

#include <string>

namespace wexmar {

// One command of a test's script for the running mail client, run on its
// user-interface thread: "quit", "offline on|off", "fail-advise on|off",
// "busy <count>" (the mailbox's driver settings) and "echo <text>" (logged,
// so a test sees how far the script has run).
class DriverScript
{
public:
    DriverScript(const std::string& mailbox, HostUiLoop& loop);

    void runCommand(const std::string& line);

private:
    std::string _mailbox;
    HostUiLoop& _loop;
    TLoggerPtr _logger;
};

}
