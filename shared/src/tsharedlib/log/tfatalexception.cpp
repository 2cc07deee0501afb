#include "log/tfatalexception.h"

#include "log/tlogger.h"

#include <atomic>

namespace {
std::atomic<FatalExceptionHook> g_hook{nullptr};
}

void setFatalExceptionHook(FatalExceptionHook hook)
{
    g_hook.store(hook);
}

void handleFatalException(const TExceptionInfo* info)
{
    TLoggerPtr logger = getLogger("Zorbel.RT.EX");
    LOG4CXX_FATAL(logger, "fatal exception");
    if (FatalExceptionHook hook = g_hook.load())
        hook(info);
}
