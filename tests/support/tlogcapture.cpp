/*
 * Diverts a logger's events into memory so that a test can search them. The constructor saves the
 * logger's level, additivity and, for the root, its appenders, then attaches a Sink; the
 * destructor puts them back. Logging threads fill the Sink under its mutex, and the query methods
 * copy from it under the same mutex and search the copy unlocked. Captures of the same logger must
 * end in reverse order, as each restores what it found.
 */
#include "tlogcapture.h"

#include "log/tlogconfig.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/spi/loggingevent.h>

class TLogCapture::Sink : public log4cxx::AppenderSkeleton
{
public:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool& pool) override
    {
        // The formatted line is used just for its size; what is stored is the bare message.
        log4cxx::LogString line;
        layout.format(line, event, pool);
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back({event->getLevel()->toString(), event->getLoggerName(), event->getRenderedMessage()});
        bytes += line.size();
    }
    void close() override {}
    bool requiresLayout() const override { return false; }

    log4cxx::PatternLayout layout{TLogConfig::LinePattern};
    mutable std::mutex mutex;
    std::vector<Line> lines;  // guarded by mutex
    std::size_t bytes = 0;    // guarded by mutex
};

// getLevel gives the level set on this logger itself, null when it inherits one, so putting it
// back restores the inheritance too.
TLogCapture::TLogCapture(const std::string& loggerName, const log4cxx::LevelPtr& level)
    : _logger(loggerName.empty() ? log4cxx::Logger::getRootLogger() : getLogger(loggerName)),
      _oldLevel(_logger->getLevel()), _oldAdditivity(_logger->getAdditivity()), _sink(std::make_shared<Sink>())
{
    if (loggerName.empty()) {
        // Taken out one by one: removing them all would close them.
        _heldAside = _logger->getAllAppenders();
        for (const log4cxx::AppenderPtr& appender : _heldAside)
            _logger->removeAppender(appender);
    }
    _logger->setLevel(level);
    // Keeps the events from also reaching the appenders of parent loggers.
    _logger->setAdditivity(false);
    _logger->addAppender(_sink);
}

TLogCapture::~TLogCapture()
{
    _logger->removeAppender(_sink);
    for (const log4cxx::AppenderPtr& appender : _heldAside)
        _logger->addAppender(appender);
    _logger->setLevel(_oldLevel);
    _logger->setAdditivity(_oldAdditivity);
}

std::size_t TLogCapture::bytes() const
{
    std::lock_guard<std::mutex> guard(_sink->mutex);
    return _sink->bytes;
}

std::vector<TLogCapture::Line> TLogCapture::lines() const
{
    std::lock_guard<std::mutex> guard(_sink->mutex);
    // A copy, so the caller can go on reading while new events are added.
    return _sink->lines;
}

std::vector<std::string> TLogCapture::texts() const
{
    std::vector<std::string> out;
    for (const auto& line : lines())
        out.push_back(line.text);
    return out;
}

bool TLogCapture::contains(const std::string& text, const std::string& level) const
{
    for (const auto& line : lines())
        if (line.text.find(text) != std::string::npos && (level.empty() || line.level == level))
            return true;
    return false;
}

bool TLogCapture::containsAboveDebug(const std::string& text) const
{
    for (const auto& line : lines())
        if (line.text.find(text) != std::string::npos && line.level != "DEBUG" && line.level != "TRACE")
            return true;
    return false;
}

std::string TLogCapture::all() const
{
    std::string text;
    for (const auto& line : lines())
        text += line.level + " " + line.text + "\n";
    return text;
}
