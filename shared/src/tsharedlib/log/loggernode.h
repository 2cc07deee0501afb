#pragma once
// The library's own plain logger: a tree of named nodes with numeric levels
// that writes one line per message to a single stream (standard output until
// openLogFile). Levels: 0 TRACE, 1 DEBUG, 2 NORMAL, 3 WARNING, 4 ERROR, 5 FATAL.
#include "log/tsmutex.h"

#include <cstdarg>
#include <map>
#include <memory>
#include <string>

const int MAX_LOG_LEVEL = 5;

class LoggerNode;
using LoggerNodePtr = std::shared_ptr<LoggerNode>;

class LoggerNode
{
public:
    // For the tree only: clients get nodes from getRootLogger and getChild.
    LoggerNode(const std::string& fullName, int level, bool enabled,
               const std::shared_ptr<TSMutex>& treeLock);

    LoggerNodePtr getChild(const std::string& name);
    void setLevel(int level, bool recursive);
    void setEnabled(bool enabled, bool recursive);
    bool isEnabledFor(int level) const;
    const std::string& getName() const { return _name; }
    int getLevel() const { return _level; }

    void log(int level, const std::string& text);
    void logf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    static void logf(LoggerNodePtr node, int level, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

private:
    void vlogf(int level, const char* format, va_list args);

    int _level;
    bool _enabled;
    std::map<std::string, LoggerNodePtr> _children;  // guarded by _treeLock
    // The root's "root", shared by every node: the whole tree has one lock.
    std::shared_ptr<TSMutex> _treeLock;
    const std::string _name;
};

LoggerNodePtr getRootLogger();
LoggerNodePtr getNamedLogger(const std::string& name);
// The child of that name under the root's child "GenericLogger".
LoggerNodePtr getGenericLogger(const std::string& name);

// Effective once per process: sets the level of every node existing now.
void initLogging(int level);
// initLogging, then every line goes to the file at path (appended).
void openLogFile(int level, const std::string& path);
// Writes one line under "LoggerMutex". Logging before initLogging, or with a
// level outside 0 to MAX_LOG_LEVEL, is a broken invariant.
void writeLogLine(const std::string& loggerName, int logLevel, const std::string& text);
// "LoggerMutex", under which every line is written; lives until the process ends.
const std::shared_ptr<TSMutex>& getLoggerMutex();
