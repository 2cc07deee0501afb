#pragma once
#include <string>

// Configures log4cxx once per process: from a properties file when it exists,
// otherwise a console appender on standard error. The default threshold is
// WARN; the environment variable ZORBEL_LOG_LEVEL (TRACE ... FATAL) overrides it.
class TLogConfig
{
public:
    // Answers true when the properties file was found and read.
    static bool configure(const std::string& propertiesFile);
    static void configureConsole();
};
