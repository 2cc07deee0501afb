#pragma once
#include "log/texceptioninfo.h"

#include <string>

// Routes every fatal failure of the process (fatal signals, uncaught C++
// exceptions) to handleFatalException, and offers the crash writer as the hook.
class TFatalExceptionFilter
{
public:
    static bool install();
    // The crash writer as a fatal-exception hook: writes the error log into the
    // given folder once and ends the process.
    static void useCrashWriter(const std::string& folder);
    // For the catch-all blocks around thread bodies and pool workers.
    static void reportCurrentException();
};
