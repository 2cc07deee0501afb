#pragma once
#include "log/tloggerptr.h"

#include <log4cxx/level.h>
#include <log4cxx/spi/appenderattachable.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Captures what one logger writes while the capture lives, at the level given
// (everything below it is disabled on that logger). The name "" captures the
// root: every logger without a level of its own, whose lines stay out of the
// console meanwhile.
class TLogCapture
{
public:
    struct Line
    {
        std::string level;
        std::string logger;
        std::string text;
    };

    explicit TLogCapture(const std::string& loggerName,
                         const log4cxx::LevelPtr& level = log4cxx::Level::getTrace());
    ~TLogCapture();
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;

    std::vector<Line> lines() const;
    std::vector<std::string> texts() const;
    // Whether some line contains text (at the level, when one is given).
    bool contains(const std::string& text, const std::string& level = std::string()) const;
    // Whether some line above DEBUG (INFO, WARN, ERROR, FATAL) contains text.
    bool containsAboveDebug(const std::string& text) const;
    // Every line as "<level> <text>", one per line.
    std::string all() const;
    // What the lines take in the console's layout, in bytes.
    std::size_t bytes() const;

    class Sink;

private:
    TLoggerPtr _logger;
    log4cxx::LevelPtr _oldLevel;
    bool _oldAdditivity;
    // The root's own appenders, held aside while it is captured.
    log4cxx::AppenderList _heldAside;
    std::shared_ptr<Sink> _sink;
};
