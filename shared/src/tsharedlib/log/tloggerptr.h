#pragma once
// The logger pointer and its look-up by name. Every component logs through a
// log4cxx logger of its own, looked up once by a dotted name ("Zorbel.RT.DB",
// ...). Log statements use the LOG4CXX_* macros, which test the level before
// building the text.
#include <log4cxx/logger.h>

#include <string>

using TLoggerPtr = log4cxx::LoggerPtr;

inline TLoggerPtr getLogger(const std::string& name)
{
    return log4cxx::Logger::getLogger(name);
}
