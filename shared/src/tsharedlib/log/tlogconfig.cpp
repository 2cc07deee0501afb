/*
 * Sets up log4cxx from a readable properties file, or else by putting one console appender on the
 * root logger, whose level then comes from the environment or the caller.
 */
#include "log/tlogconfig.h"

#include <log4cxx/consoleappender.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/propertyconfigurator.h>

#include <cstdlib>
#include <fstream>

const char* const TLogConfig::LinePattern = "%d{ISO8601} %-5p [%t] %c - %m%n";

bool TLogConfig::configure(const std::string& propertiesFile)
{
    if (!propertiesFile.empty() && std::ifstream(propertiesFile).good()) {
        log4cxx::PropertyConfigurator::configure(propertiesFile);
        return true;
    }
    configureConsole();
    return false;
}

void TLogConfig::configureConsole(const char* defaultLevel, bool standardOutput)
{
    auto root = log4cxx::Logger::getRootLogger();
    // Without this, a second call would add another appender and print each line twice.
    root->removeAllAppenders();
    auto layout = std::make_shared<log4cxx::PatternLayout>(LinePattern);
    auto appender = std::make_shared<log4cxx::ConsoleAppender>(
        layout, standardOutput ? log4cxx::ConsoleAppender::getSystemOut() : log4cxx::ConsoleAppender::getSystemErr());
    root->addAppender(appender);
    const char* level = std::getenv("ZORBEL_LOG_LEVEL");
    // Used when the environment variable holds an unknown level name: "loud" with a default of
    // INFO gives INFO. An unknown default gives WARN.
    const log4cxx::LevelPtr fallback = log4cxx::Level::toLevel(defaultLevel, log4cxx::Level::getWarn());
    root->setLevel(log4cxx::Level::toLevel(level ? level : defaultLevel, fallback));
}
