#pragma once
#include <string>

// Stand-in of the crash-report kit's writer: at its first call in the process it
// writes "ERRORLOG.TXT" (the failure and a backtrace) into the crash folder and
// ends the process with kExitCode. Every later call, and a call without a
// folder or whose report cannot be written, returns 0. The report is never
// written through a link nor into a file that is not the user's alone.
class TCrashWriter
{
public:
    static const int kExitCode = 70;
    static constexpr const char* kReportName = "ERRORLOG.TXT";

    // The folder is taken only when it is a real folder (not a link) of the
    // user's that nobody else may write; it is held open from now on.
    static void setFolder(const std::string& folder);
    static std::string reportPath();
    static int write(int signal, const char* what);
};
