#pragma once
#include "log/tlogger.h"

// The peer library's levelled printf-style log call: 0 TRACE, 1 DEBUG, 2 INFO,
// 3 WARN, 4 ERROR, 5 FATAL, any other number INFO.
void P2PLog(const TLoggerPtr& logger, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
