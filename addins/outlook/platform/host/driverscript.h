#pragma once
#include "log/tloggerptr.h"
#include "platform/fileapplication.h"
#include "platform/hostuiloop.h"

#include <string>

namespace wexmar {

class MailboxDriver;

// One command of a test's script for the running mail client, run on its
// user-interface thread: "quit", "offline on|off", "fail-advise on|off",
// "fail-save on|off", "busy <count>" (the mailbox's driver settings),
// "add-item <folder> <subject>" (its folder's followers hear of it) and
// "echo <text>" (logged, so a test sees how far the script has run), and the
// user's own changes, each heard by its folder's followers: "clock <utc
// seconds>", "add-contact <first> <last> <address>", "change-contact <id>
// <first> <last> <address>", "add-appointment <start> <end> <subject>",
// "change-appointment <id> <start> <end> <subject>" (times in seconds since
// 1970, UTC) and "delete-item <id>".
class DriverScript
{
public:
    // The application and the loop must outlive the script.
    DriverScript(const std::string& mailbox, HostUiLoop& loop, FileApplication& application);

    void runCommand(const std::string& line);

private:
    bool addItem(MailboxDriver& driver, const std::string& argument);
    // False for a command that is none of the user's changes, or that failed.
    bool runItemCommand(MailboxDriver& driver, const std::string& command, const std::string& argument);

    std::string _mailbox;
    HostUiLoop& _loop;
    FileApplication& _application;
    TLoggerPtr _logger;
};

}
