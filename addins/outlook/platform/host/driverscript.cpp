#include "platform/host/driverscript.h"

#include "platform/mailboxdriver.h"

#include <sstream>

namespace wexmar {

DriverScript::DriverScript(const std::string& mailbox, HostUiLoop& loop)
    : _mailbox(mailbox), _loop(loop), _logger(getLogger("mailclient"))
{
}

void DriverScript::runCommand(const std::string& line)
{
    std::istringstream words(line);
    std::string command, argument;
    words >> command;
    std::getline(words >> std::ws, argument);
    MailboxDriver driver(_mailbox);
    if (command.empty() || command[0] == '#')
        return;
    if (command == "quit")
        _loop.quit();
    else if (command == "echo")
        LOG4CXX_INFO(_logger, "echo " << argument);
    else if (command == "offline" && (argument == "on" || argument == "off"))
        driver.setOffline(argument == "on");
    else if (command == "fail-advise" && (argument == "on" || argument == "off"))
        driver.setFailAdvise(argument == "on");
    else if (command == "busy" && !argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos)
        driver.setBusyAnswers(std::stoi(argument));
    else
        LOG4CXX_WARN(_logger, "unknown command: " << line);
}

}
