/*
 * Records log events in memory so that a test can inspect them. LogCapture hooks a CaptureAppender
 * onto a logger and sets the logger's level in its constructor, and undoes both in its destructor.
 * Events are stored by append and read back through lines, both under the appender's mutex, so
 * other threads may log while a test reads.
 */
#pragma once
// Test helper: collects the lines logged on one log4cxx logger (and its
// children) while the capture lives, with their levels.
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/spi/loggingevent.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

struct CapturedLine {
    std::string level;
    std::string logger;
    std::string text;
};

class CaptureAppender : public log4cxx::AppenderSkeleton
{
public:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        // Converted before the lock is taken, which keeps the locked part down to the push.
        std::string level, logger, text;
        log4cxx::helpers::Transcoder::encode(event->getLevel()->toString(), level);
        log4cxx::helpers::Transcoder::encode(event->getLoggerName(), logger);
        log4cxx::helpers::Transcoder::encode(event->getMessage(), text);
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back({level, logger, text});
    }
    void close() override {}
    // Fields are stored separately and no line is rendered, so no layout is needed.
    bool requiresLayout() const override { return false; }

    std::mutex mutex;
    std::vector<CapturedLine> lines;
};

class LogCapture
{
public:
    explicit LogCapture(const std::string& loggerName, const log4cxx::LevelPtr& level = log4cxx::Level::getTrace())
        : _logger(log4cxx::Logger::getLogger(loggerName)), _appender(std::make_shared<CaptureAppender>())
    {
        // The logger's own level, which is null when it inherits one; putting that back in the
        // destructor makes it inherit again.
        _oldLevel = _logger->getLevel();
        _logger->setLevel(level);
        _logger->addAppender(_appender);
    }
    ~LogCapture()
    {
        _logger->removeAppender(_appender);
        _logger->setLevel(_oldLevel);
    }

    // Returns a copy, so the caller can walk it without holding the lock; lines logged later do
    // not appear in it.
    std::vector<CapturedLine> lines()
    {
        std::lock_guard<std::mutex> guard(_appender->mutex);
        return _appender->lines;
    }
    // Whether some line contains the text (at the level, when one is given).
    bool contains(const std::string& text, const std::string& level = "")
    {
        // An empty level matches lines of whatever level; otherwise text and level have to match
        // on the same line.
        for (const CapturedLine& line : lines())
            if (line.text.find(text) != std::string::npos && (level.empty() || line.level == level))
                return true;
        return false;
    }
    bool anyLineContains(const std::string& text) { return contains(text); }

private:
    log4cxx::LoggerPtr _logger;
    std::shared_ptr<CaptureAppender> _appender;
    log4cxx::LevelPtr _oldLevel;
};
