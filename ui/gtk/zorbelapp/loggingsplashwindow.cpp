/*
 * Reduces splash requests to log lines and an open flag, so closing twice logs once; the time-out
 * starts no timer here.
 */
#include "loggingsplashwindow.h"

LoggingSplashWindow::LoggingSplashWindow() : _logger(getLogger("Zorbel.App"))
{
}

void LoggingSplashWindow::open(const std::string& picture, int timeoutMs)
{
    LOG4CXX_INFO(_logger, "splash: open " << picture << " (time-out " << timeoutMs << " ms)");
    _open = true;
}

void LoggingSplashWindow::close(bool)
{
    if (_open)
        LOG4CXX_INFO(_logger, "splash: closed");
    _open = false;
}
