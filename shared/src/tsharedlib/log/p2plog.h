#pragma once
#include "log/tloggerptr.h"

// The peer library's levelled printf-style log call: 0 TRACE, 1 DEBUG, 2 INFO,
// 3 WARN, 4 ERROR, 5 FATAL, any other number INFO.
void P2PLog(const TLoggerPtr& logger, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes "<prefix> <message>" to the plain logger's node "TLOG" at the plain
// logger's level numbers (0 TRACE to 5 FATAL).
void TLOG(const char* prefix, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
