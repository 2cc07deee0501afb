#pragma once
#include <string>

// Stand-in of the crash-report kit's writer: at its first call in the process it
// writes "ERRORLOG.TXT" (the failure and a backtrace) into the crash folder and
// ends the process with kExitCode. Every later call, and a call without a
// folder or whose report cannot be written, returns 0.
class TCrashWriter
{
public:
    static const int kExitCode = 70;

    static void setFolder(const std::string& folder);
    static std::string reportPath();
    static int write(int signal, const char* what);
};
