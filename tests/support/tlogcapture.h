#pragma once
#include "log/tlogger.h"

#include <log4cxx/level.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Captures what one logger writes while the capture lives, at the level given
// (everything below it is disabled on that logger).
class TLogCapture
{
public:
    struct Line
    {
        std::string level;
        std::string text;
    };

    TLogCapture(const std::string& loggerName, const log4cxx::LevelPtr& level);
    ~TLogCapture();
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;

    std::vector<Line> lines() const;
    std::vector<std::string> texts() const;

    class Sink;

private:
    TLoggerPtr _logger;
    log4cxx::LevelPtr _oldLevel;
    bool _oldAdditivity;
    std::shared_ptr<Sink> _sink;
};
