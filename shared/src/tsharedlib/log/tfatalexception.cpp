#include "log/tfatalexception.h"

#include "log/tloggerptr.h"

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace {
std::atomic<FatalExceptionHook> g_hook{nullptr};
}

void setFatalExceptionHook(FatalExceptionHook hook)
{
    g_hook.store(hook);
}

void handleFatalException(const TExceptionInfo* info)
{
    if (info && info->signal != 0) {
        // Inside a signal handler: the logging library may hold its own locks
        // or be the one that failed, so the line goes out with a bare write.
        static const char line[] = "FATAL Zorbel.RT.EX - fatal exception\n";
        ssize_t ignored = ::write(STDERR_FILENO, line, sizeof line - 1);
        (void)ignored;
    } else {
        TLoggerPtr logger = getLogger("Zorbel.RT.EX");
        LOG4CXX_FATAL(logger, "fatal exception");
    }
    if (FatalExceptionHook hook = g_hook.load())
        hook(info);
}
