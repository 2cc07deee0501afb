/*
 * Filters messages by a node's level and enabled flag and writes those that pass as single lines
 * to one shared stream. Nodes form a tree under "root", and getChild creates a node on first
 * request with a copy of its parent's settings. Formatted messages go from logf through vlogf to
 * log, which takes "LoggerMutex" and hands the text to writeLogLine. initLogging or openLogFile
 * has to run before the first line, because writeLogLine asserts it.
 */
#include "log/loggernode.h"

#include "log/tassert.h"

#include <apr_time.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {
// Indexed by level number, so the order has to follow 0 to MAX_LOG_LEVEL; writeLogLine asserts the
// range before it reads an entry.
const char* const kLevelNames[MAX_LOG_LEVEL + 1] = {"TRACE", "DEBUG", "NORMAL", "WARNING", "ERROR", "FATAL"};

// Guarded by "LoggerMutex".
struct Output {
    // Not owning: points at std::cout or at the object that file holds.
    std::ostream* stream = &std::cout;
    std::unique_ptr<std::ofstream> file;
};

// Set by initLogging on the main thread at start-up, before other threads log.
bool _inited = false;

Output& output()
{
    static Output out;
    return out;
}

// A log4cxx logger, so a failed check in writeLogLine is not reported through the plain logger
// whose check just failed.
const TLoggerPtr& plainLoggerAsserts()
{
    static const TLoggerPtr logger = getLogger("Zorbel.PlainLogger");
    return logger;
}
}

LoggerNode::LoggerNode(const std::string& fullName, int level, bool enabled,
                       const std::shared_ptr<TSMutex>& treeLock)
    : _level(level), _enabled(enabled), _treeLock(treeLock), _name(fullName)
{
}

LoggerNodePtr LoggerNode::getChild(const std::string& name)
{
    TSMutex::ScopedLock hold(_treeLock);
    // operator[] inserts an empty pointer for an unknown name, which is filled below; a known name
    // gives back the existing node with the level it has now.
    LoggerNodePtr& child = _children[name];
    if (!child)
        child = std::make_shared<LoggerNode>(_name + "." + name, _level, _enabled, _treeLock);
    return child;
}

void LoggerNode::setLevel(int level, bool recursive)
{
    _level = level;
    if (recursive)
        for (auto& child : _children)
            child.second->setLevel(level, true);
}

void LoggerNode::setEnabled(bool enabled, bool recursive)
{
    _enabled = enabled;
    if (recursive)
        for (auto& child : _children)
            child.second->setEnabled(enabled, true);
}

bool LoggerNode::isEnabledFor(int level) const
{
    return _enabled && level >= _level;
}

void LoggerNode::log(int level, const std::string& text)
{
    if (!isEnabledFor(level))
        return;
    // writeLogLine locks the same mutex again, so this relies on TSMutex being recursive.
    TSMutex::ScopedLock hold(getLoggerMutex());
    writeLogLine(_name, level, text);
}

void LoggerNode::vlogf(int level, const char* format, va_list args)
{
    if (!isEnabledFor(level))
        return;
    va_list measure;
    // The measuring vsnprintf uses up its argument list, so it gets a copy and args stays fresh
    // for the second call. "number %d of %s" with 7 and "seven" measures 17, and the buffer takes
    // 18 to hold the closing NUL.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0)
        return;
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    log(level, std::string(buffer.data(), static_cast<size_t>(length)));
}

void LoggerNode::logf(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vlogf(level, format, args);
    va_end(args);
}

void LoggerNode::logf(LoggerNodePtr node, int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    node->vlogf(level, format, args);
    va_end(args);
}

LoggerNodePtr getRootLogger()
{
    static LoggerNodePtr root = std::make_shared<LoggerNode>("root", 0, true, std::make_shared<TSMutex>("root"));
    return root;
}

LoggerNodePtr getNamedLogger(const std::string& name)
{
    return getRootLogger()->getChild(name);
}

LoggerNodePtr getGenericLogger(const std::string& name)
{
    return getRootLogger()->getChild("GenericLogger")->getChild(name);
}

void initLogging(int level)
{
    if (_inited)
        return;
    _inited = true;
    // Reaches nodes created before this call; later ones copy the level from their parent. After
    // initLogging(3), a further initLogging(1) returns above and the root stays at 3.
    getRootLogger()->setLevel(level, true);
}

void openLogFile(int level, const std::string& path)
{
    initLogging(level);
    TSMutex::ScopedLock hold(getLoggerMutex());
    Output& out = output();
    auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::app);
    // Redirected before the next assignment destroys the previous file, so stream is not left
    // pointing at a destroyed object.
    out.stream = file.get();
    out.file = std::move(file);
}

const std::shared_ptr<TSMutex>& getLoggerMutex()
{
    static const std::shared_ptr<TSMutex> mutex = std::make_shared<TSMutex>("LoggerMutex");
    return mutex;
}

void writeLogLine(const std::string& loggerName, int logLevel, const std::string& text)
{
    // A failed check throws before anything is written, and the two range checks keep the index
    // into kLevelNames within its six entries.
    TASSERT(plainLoggerAsserts(), _inited);
    TASSERT(plainLoggerAsserts(), logLevel>=0);
    TASSERT(plainLoggerAsserts(), logLevel<=MAX_LOG_LEVEL);

    char date[APR_RFC822_DATE_LEN];
    apr_rfc822_date(date, apr_time_now());
    std::ostringstream line;
    line << date << " [" << ::gettid() << "] [" << kLevelNames[logLevel] << "] [" << loggerName << "] " << text
         << "\n";
    // Flushed with the line, so a reader of the file finds it as soon as this call returns.
    TSMutex::ScopedLock hold(getLoggerMutex());
    *output().stream << line.str() << std::flush;
}
