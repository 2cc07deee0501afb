#pragma once
#include <string>

namespace wexmar {

// The add-in's handler of the fatal signals in the mail client's process,
// put in place when the library loads and taken away when it unloads, with
// an alternate signal stack for the loading thread, so that a stack overflow
// there is reported too. At the first fault it appends a backtrace of the
// faulting thread to "<program name>.log" in the folder given, and with
// kDumpVariable set to "1" also writes "crash.dmp" (the signal and the
// process's memory map); later faults write nothing. Either way the action
// installed before runs next. The handler calls only async-signal-safe
// functions.
class CrashFilter
{
public:
    static constexpr const char* kDumpVariable = "ZORBEL_ADDIN_CRASH_DUMP";

    // Without a folder nothing is installed.
    static bool Install(const std::string& folder);
    // Puts back the actions found at Install.
    static void Restore();
    // The log's name for a program file: its name with the part after the
    // last "." replaced by "log", or ".log" appended when it has none.
    static std::string LogName(const std::string& programPath);
};

}
