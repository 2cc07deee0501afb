#include "log/p2plog.h"

#include <log4cxx/level.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {
log4cxx::LevelPtr levelFor(int level)
{
    switch (level) {
    case 0: return log4cxx::Level::getTrace();
    case 1: return log4cxx::Level::getDebug();
    case 3: return log4cxx::Level::getWarn();
    case 4: return log4cxx::Level::getError();
    case 5: return log4cxx::Level::getFatal();
    default: return log4cxx::Level::getInfo();
    }
}
}

void P2PLog(const TLoggerPtr& logger, int level, const char* format, ...)
{
    if (!logger || !format)
        return;
    log4cxx::LevelPtr lvl = levelFor(level);
    if (!logger->isEnabledFor(lvl))
        return;

    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (needed > 0) {
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(args);
    logger->forcedLog(lvl, text, LOG4CXX_LOCATION);
}
