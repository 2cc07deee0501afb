/*
 * Puts a masking and escaping step between the configured line layouts and their appenders.
 * guardAll visits the appenders of the root logger and of the current loggers, and guard replaces
 * their layouts in place. From then on format runs at each event: the wrapped layout writes the
 * line, and TLogText makes it loggable. The other overrides forward to the wrapped layout, so
 * header, footer and options stay its own.
 */
#include "log/tguardedlayout.h"

#include "log/tlogtext.h"

#include <log4cxx/appender.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/simplelayout.h>
#include <log4cxx/spi/appenderattachable.h>

IMPLEMENT_LOG4CXX_OBJECT(TGuardedLayout)

namespace {
// Only layouts that write one line per event: the others (XML, HTML) are
// left as they are.
bool writesLines(const log4cxx::LayoutPtr& layout)
{
    return std::dynamic_pointer_cast<log4cxx::PatternLayout>(layout) ||
        std::dynamic_pointer_cast<log4cxx::SimpleLayout>(layout);
}

void guard(const log4cxx::AppenderList& appenders)
{
    for (const log4cxx::AppenderPtr& appender : appenders) {
        if (!appender)
            continue;
        const log4cxx::LayoutPtr layout = appender->getLayout();
        // A null layout fails both casts and is skipped. TGuardedLayout is neither of the two
        // types, so an appender shared by several loggers is wrapped once.
        if (writesLines(layout))
            appender->setLayout(std::make_shared<TGuardedLayout>(layout));
        // An appender that hands events on (asynchronous) has appenders of its own.
        if (auto attachable = std::dynamic_pointer_cast<log4cxx::spi::AppenderAttachable>(appender))
            guard(attachable->getAllAppenders());
    }
}
}

void TGuardedLayout::guardAll()
{
    // The list of current loggers leaves out the root logger, so it is handled on its own.
    guard(log4cxx::Logger::getRootLogger()->getAllAppenders());
    for (const log4cxx::LoggerPtr& logger : log4cxx::LogManager::getCurrentLoggers())
        guard(logger->getAllAppenders());
}

void TGuardedLayout::format(log4cxx::LogString& output, const log4cxx::spi::LoggingEventPtr& event,
                            log4cxx::helpers::Pool& pool) const
{
    if (!_inner)
        return;
    // Formatted apart from output, so that text already there is not masked or escaped a second
    // time.
    log4cxx::LogString line;
    _inner->format(line, event, pool);
    // The line's own end stays; everything before it is made loggable.
    std::string::size_type end = line.size();
    // Escaping would turn the final line end into visible characters and run the events together.
    // "a\nb\r\n" keeps its last two bytes, while the inner line feed is escaped.
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    output += TLogText::loggable(line.substr(0, end));
    output.append(line, end, std::string::npos);
}

void TGuardedLayout::activateOptions(log4cxx::helpers::Pool& pool)
{
    if (_inner)
        _inner->activateOptions(pool);
}

void TGuardedLayout::setOption(const log4cxx::LogString& option, const log4cxx::LogString& value)
{
    if (_inner)
        _inner->setOption(option, value);
}

log4cxx::LogString TGuardedLayout::getContentType() const
{
    return _inner ? _inner->getContentType() : log4cxx::Layout::getContentType();
}

void TGuardedLayout::appendHeader(log4cxx::LogString& output, log4cxx::helpers::Pool& pool)
{
    if (_inner)
        _inner->appendHeader(output, pool);
}

void TGuardedLayout::appendFooter(log4cxx::LogString& output, log4cxx::helpers::Pool& pool)
{
    if (_inner)
        _inner->appendFooter(output, pool);
}
