/*
 * Attaches an in-memory appender to the named logger on construction and detaches it on
 * destruction. Logging threads add messages under the appender's mutex, and readers take copies
 * under the same mutex.
 */
#pragma once
// Collects the messages a logger receives while the capture lives.
#include "log/tlogger.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/spi/loggingevent.h>

#include <mutex>
#include <string>
#include <vector>

class TLogCapture
{
public:
    explicit TLogCapture(const std::string& loggerName)
        : _logger(getLogger(loggerName)), _appender(std::make_shared<Appender>())
    {
        _logger->addAppender(_appender);
    }
    // The logger shares ownership of the appender, so without this call it would go on collecting
    // after the capture is gone.
    ~TLogCapture() { _logger->removeAppender(_appender); }

    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> hold(_appender->mutex);
        return _appender->messages;
    }
    // Compares whole messages, not parts: a text logged with a final newline must be asked for
    // with it.
    bool contains(const std::string& text) const
    {
        for (const std::string& message : messages())
            if (message == text)
                return true;
        return false;
    }

private:
    class Appender : public log4cxx::AppenderSkeleton
    {
    public:
        void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
        {
            std::string text;
            // Converts log4cxx's own string type before the lock is taken, which keeps the locked
            // section short.
            log4cxx::helpers::Transcoder::encode(event->getMessage(), text);
            std::lock_guard<std::mutex> hold(mutex);
            messages.push_back(text);
        }
        void close() override {}
        bool requiresLayout() const override { return false; }

        mutable std::mutex mutex;
        std::vector<std::string> messages;
    };

    TLoggerPtr _logger;
    std::shared_ptr<Appender> _appender;
};
