/*
 * Turns tray calls into log lines around one installed flag, which install sets and remove clears,
 * so a second remove logs nothing.
 */
#include "loggingtrayicon.h"

LoggingTrayIcon::LoggingTrayIcon() : _logger(getLogger("Zorbel.App"))
{
}

bool LoggingTrayIcon::install(const std::string& tip, int icon, unsigned id)
{
    LOG4CXX_INFO(_logger, "tray: install icon " << icon << " id " << id << " \"" << tip << "\"");
    _installed = true;
    return true;
}

bool LoggingTrayIcon::changeIcon(int icon, const std::string& tip)
{
    LOG4CXX_INFO(_logger, "tray: icon " << icon << " \"" << tip << "\"");
    // False before install or after remove, although the change was logged above.
    return _installed;
}

void LoggingTrayIcon::remove()
{
    if (_installed)
        LOG4CXX_INFO(_logger, "tray: removed");
    _installed = false;
}

void LoggingTrayIcon::enable()
{
    LOG4CXX_INFO(_logger, "tray: enabled");
}
