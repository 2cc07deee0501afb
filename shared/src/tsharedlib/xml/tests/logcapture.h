/*
 * Hooks an in-memory appender onto a named logger so that tests can look at the log output
 * afterwards. LogCapture adds the appender when it is built and removes it when it is destroyed;
 * in between, each event that reaches the appender becomes one text.
 */
#pragma once
// Collects what one logger writes while the capture lives.
#include "log/tlogger.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/spi/loggingevent.h>

#include <memory>
#include <string>
#include <vector>

namespace testlog {
using namespace log4cxx;

class CaptureAppender : public AppenderSkeleton
{
public:
    DECLARE_LOG4CXX_OBJECT(CaptureAppender)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(CaptureAppender)
    LOG4CXX_CAST_ENTRY_CHAIN(AppenderSkeleton)
    END_LOG4CXX_CAST_MAP()

    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        // Stored as level, blank and message, for example "WARN text".
        lines.push_back(event->getLevel()->toString() + " " + event->getRenderedMessage());
    }
    void close() override {}
    bool requiresLayout() const override { return false; }

    std::vector<std::string> lines;
};

}

class LogCapture
{
public:
    explicit LogCapture(const std::string& name)
        : _logger(getLogger(name)), _appender(std::make_shared<testlog::CaptureAppender>())
    {
        _logger->addAppender(_appender);
    }
    // Without this the logger would keep the appender and go on collecting.
    ~LogCapture() { _logger->removeAppender(_appender); }

    // The reference is valid only while this capture lives.
    const std::vector<std::string>& lines() const { return _appender->lines; }
    std::string all() const
    {
        std::string text;
        for (const auto& line : lines())
            text += line + "\n";
        return text;
    }

private:
    TLoggerPtr _logger;
    std::shared_ptr<testlog::CaptureAppender> _appender;
};
