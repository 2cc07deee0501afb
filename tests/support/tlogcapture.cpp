#include "tlogcapture.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/spi/loggingevent.h>

class TLogCapture::Sink : public log4cxx::AppenderSkeleton
{
public:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back({event->getLevel()->toString(), event->getLoggerName(), event->getRenderedMessage()});
    }
    void close() override {}
    bool requiresLayout() const override { return false; }

    mutable std::mutex mutex;
    std::vector<Line> lines;
};

TLogCapture::TLogCapture(const std::string& loggerName, const log4cxx::LevelPtr& level)
    : _logger(getLogger(loggerName)), _oldLevel(_logger->getLevel()),
      _oldAdditivity(_logger->getAdditivity()), _sink(std::make_shared<Sink>())
{
    _logger->setLevel(level);
    _logger->setAdditivity(false);
    _logger->addAppender(_sink);
}

TLogCapture::~TLogCapture()
{
    _logger->removeAppender(_sink);
    _logger->setLevel(_oldLevel);
    _logger->setAdditivity(_oldAdditivity);
}

std::vector<TLogCapture::Line> TLogCapture::lines() const
{
    std::lock_guard<std::mutex> guard(_sink->mutex);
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
