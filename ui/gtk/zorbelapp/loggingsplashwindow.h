#pragma once
#include "log/tlogger.h"
#include "splashwindow.h"

// The splash window until it is drawn: it logs its opening and closing.
class LoggingSplashWindow : public SplashWindow
{
public:
    LoggingSplashWindow();
    void open(const std::string& picture, int timeoutMs) override;
    void close(bool killTimer) override;
    bool isOpen() const override { return _open; }

private:
    TLoggerPtr _logger;
    bool _open = false;
};
