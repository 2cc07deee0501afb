#pragma once
// Broken internal invariants are not returned as errors: the check logs the
// failed condition at FATAL and throws std::runtime_error("assert "), which ends
// the unit of work (or, uncaught, becomes a crash with a crash report).
#include "log/tloggerptr.h"

[[noreturn]] void loggedAssert(const TLoggerPtr& logger, const char* expression,
                               const char* file, int line);

// "Zorbel.Assert": assertions that name no logger of their own.
const TLoggerPtr& getAssertLogger();
// "Zorbel.Error": errors of components without a logger of their own.
const TLoggerPtr& getErrorLogger();

#define TASSERT(logger, cond)                                          \
    do {                                                               \
        if (!(cond)) ::loggedAssert((logger), #cond, __FILE__, __LINE__); \
    } while (0)

#define TASSERT_DEFAULT(cond) TASSERT(::getAssertLogger(), cond)

// The same check logging the given text in place of the code's: for a
// condition whose logged wording is fixed while its code is not.
#define TASSERT_TEXT(logger, cond, text)                                \
    do {                                                                \
        if (!(cond)) ::loggedAssert((logger), (text), __FILE__, __LINE__); \
    } while (0)
