#pragma once
#include <log4cxx/layout.h>

// A line layout that hands on what another one writes with its message part
// made loggable (TLogText: secrets masked, outside bytes escaped), so that no
// line of the process carries a secret in a form TLogText knows or a byte
// that could forge a line, whatever a log statement passed in.
//
// guardAll wraps the layout of every appender configured so far; a process
// calls it once its logging is configured. Code in a library that may be
// unloaded (the add-in) never calls it: the appenders would outlive its code.
namespace guardedlayout {
// log4cxx's class macros name its helpers unqualified.
namespace helpers = log4cxx::helpers;

class TGuardedLayout : public log4cxx::Layout
{
public:
    DECLARE_LOG4CXX_OBJECT(TGuardedLayout)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(TGuardedLayout)
    LOG4CXX_CAST_ENTRY_CHAIN(log4cxx::Layout)
    END_LOG4CXX_CAST_MAP()

    TGuardedLayout() = default;
    // inner: the layout whose lines are guarded; shared with no one else.
    explicit TGuardedLayout(const log4cxx::LayoutPtr& inner) : _inner(inner) {}

    static void guardAll();

    void format(log4cxx::LogString& output, const log4cxx::spi::LoggingEventPtr& event,
                log4cxx::helpers::Pool& pool) const override;
    bool ignoresThrowable() const override { return !_inner || _inner->ignoresThrowable(); }
    void activateOptions(log4cxx::helpers::Pool& pool) override;
    void setOption(const log4cxx::LogString& option, const log4cxx::LogString& value) override;
    log4cxx::LogString getContentType() const override;
    void appendHeader(log4cxx::LogString& output, log4cxx::helpers::Pool& pool) override;
    void appendFooter(log4cxx::LogString& output, log4cxx::helpers::Pool& pool) override;

private:
    log4cxx::LayoutPtr _inner;
};
}
using guardedlayout::TGuardedLayout;
