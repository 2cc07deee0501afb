#pragma once
#include <string>

// Configures log4cxx once per process: from a properties file when it exists,
// otherwise a console appender, each line with its date and time, level,
// thread and logger. The default threshold is WARN; the environment variable
// ZORBEL_LOG_LEVEL (TRACE ... FATAL) overrides it.
class TLogConfig
{
public:
    // The console's layout of a line.
    static const char* const LinePattern;

    // Answers true when the properties file was found and read.
    static bool configure(const std::string& propertiesFile);
    // On standard error, or on standard output when asked (where the program
    // prints its own lines, so that each line stays whole).
    static void configureConsole(const char* defaultLevel = "WARN", bool standardOutput = false);
};
