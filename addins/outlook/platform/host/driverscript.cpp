/*
 * Splits a line into its first word and the rest, then tries the commands in turn until one takes
 * it. Settings go to the mailbox driver, "quit" goes to the loop, and a new item is written first
 * and then announced through the application.
 */
#include "platform/host/driverscript.h"

#include "platform/mailboxdriver.h"

#include <sstream>

namespace wexmar {

DriverScript::DriverScript(const std::string& mailbox, HostUiLoop& loop, FileApplication& application)
    : _mailbox(mailbox), _loop(loop), _application(application), _logger(getLogger("mailclient"))
{
}

void DriverScript::runCommand(const std::string& line)
{
    std::istringstream words(line);
    std::string command, argument;
    words >> command;
    // "add-item 9 Team lunch" gives the argument "9 Team lunch". Without an argument it stays
    // empty.
    std::getline(words >> std::ws, argument);
    MailboxDriver driver(_mailbox);
    // Blank lines and lines starting with "#" are skipped without a warning.
    if (command.empty() || command[0] == '#')
        return;
    // A command with a wrong argument, or an add-item that fails, matches no branch and so ends at
    // the warning.
    if (command == "quit")
        _loop.quit();
    else if (command == "echo")
        LOG4CXX_INFO(_logger, "echo " << argument);
    else if (command == "offline" && (argument == "on" || argument == "off"))
        driver.setOffline(argument == "on");
    else if (command == "fail-advise" && (argument == "on" || argument == "off"))
        driver.setFailAdvise(argument == "on");
    else if (command == "fail-save" && (argument == "on" || argument == "off"))
        driver.setFailSave(argument == "on");
    else if (command == "add-item" && addItem(driver, argument))
        ;
    else if (runItemCommand(driver, command, argument))
        ;
    else if (command == "busy" && !argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos)
        driver.setBusyAnswers(std::stoi(argument));
    else
        LOG4CXX_WARN(_logger, "unknown command: " << line);
}

bool DriverScript::addItem(MailboxDriver& driver, const std::string& argument)
{
    std::istringstream words(argument);
    int folder = 0;
    std::string subject;
    if (!(words >> folder) || (folder != 3 && folder != 9 && folder != 10))
        return false;
    // The subject is the rest of the line, spaces included, and may be empty.
    std::getline(words >> std::ws, subject);
    PropValue value;
    value.tag = PR_SUBJECT_W;
    value.text = subject;
    // Followers are told only after the driver has returned an id, since the event names the item
    // by it.
    const std::string id = driver.addItem(folder, {value});
    if (id.empty())
        return false;
    LOG4CXX_INFO(_logger, "added item " << id);
    _application.FireItemEvent(id, ItemEventHub::Added);
    return true;
}

}
