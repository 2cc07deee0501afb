#pragma once
#include "log/texceptioninfo.h"

// The process-wide hook that receives fatal exceptions (the crash writer).
// Its result is not used.
typedef int (*FatalExceptionHook)(const TExceptionInfo* info);

// Stores the hook; a later call replaces it.
void setFatalExceptionHook(FatalExceptionHook hook);

// Called by every exception filter (signals, uncaught exceptions, thread bodies,
// pool workers): logs "fatal exception" on "Zorbel.RT.EX" and calls the hook.
void handleFatalException(const TExceptionInfo* info);
