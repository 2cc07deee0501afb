/*
 * Reports a failed condition as two FATAL lines and throws; also holds the two shared fallback
 * loggers.
 */
#include "log/tassert.h"

#include <stdexcept>

void loggedAssert(const TLoggerPtr& logger, const char* expression, const char* file, int line)
{
    LOG4CXX_FATAL(logger, "Assertion failed: " << expression << " " << file << ": " << line);
    LOG4CXX_FATAL(logger, "attempting to cause crash by throwing exception in production mode");
    // Reached even with FATAL switched off, since the macros above then skip just the output.
    throw std::runtime_error("assert ");
}

const TLoggerPtr& getAssertLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.Assert");
    return logger;
}

const TLoggerPtr& getErrorLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.Error");
    return logger;
}
