/*
 * Formats printf-style messages and passes them to one of two loggers: P2PLog to a log4cxx logger,
 * TLOG to a node of the plain logger. Both test the level first, so a filtered message costs no
 * formatting, and both build the text with formatText.
 */
#include "log/p2plog.h"

#include "log/loggernode.h"

#include <log4cxx/level.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {
// Measures on a copy of the arguments, then formats into a string of the exact size. "port %d"
// with 8080 needs 9 characters: the string grows to 10 for the closing NUL and shrinks back to 9.
// A formatting error or an empty result gives an empty string.
std::string formatText(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (needed > 0) {
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<size_t>(needed));
    }
    return text;
}

// Copies kept here, made once under this file's own guard: each call then
// reads them without touching the library's shared counts from many threads.
const log4cxx::LevelPtr& levelFor(int level)
{
    static const log4cxx::LevelPtr levels[] = {log4cxx::Level::getTrace(), log4cxx::Level::getDebug(),
                                               log4cxx::Level::getInfo(),  log4cxx::Level::getWarn(),
                                               log4cxx::Level::getError(), log4cxx::Level::getFatal()};
    // Numbers outside 0 to 5, such as -1 or 6, take entry 2, INFO, instead of reading past the
    // array.
    return levels[level >= 0 && level <= 5 ? level : 2];
}
}

void P2PLog(const TLoggerPtr& logger, int level, const char* format, ...)
{
    if (!logger || !format)
        return;
    const log4cxx::LevelPtr& lvl = levelFor(level);
    if (!logger->isEnabledFor(lvl))
        return;

    va_list args;
    va_start(args, format);
    const std::string text = formatText(format, args);
    va_end(args);
    // The level was tested above, so forcedLog is used to skip a second test.
    logger->forcedLog(lvl, text, LOG4CXX_LOCATION);
}

void TLOG(const char* prefix, int level, const char* format, ...)
{
    static const LoggerNodePtr node = getGenericLogger("TLOG");
    // Unlike P2PLog, numbers are not mapped here: a 6 passes this filter and then fails the range
    // check in writeLogLine, which throws.
    if (!format || !node->isEnabledFor(level))
        return;
    va_list args;
    va_start(args, format);
    const std::string text = formatText(format, args);
    va_end(args);
    node->log(level, std::string(prefix ? prefix : "") + " " + text);
}
