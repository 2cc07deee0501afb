/*
 * Fatal signals and std::terminate meet here: each is packed into a TExceptionInfo and passed to
 * handleFatalException. A signal brings its number and name, an exception the number 0 and its
 * what() text.
 */
#include "base/tfatalexceptionfilter.h"

#include "log/tfatalexception.h"
#include "platform/tcrashwriter.h"
#include "platform/tfatalsignalfilter.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace {
void onSignal(int signal)
{
    TExceptionInfo info;
    info.signal = signal;
    info.what = TFatalSignalFilter::signalName(signal);
    handleFatalException(&info);
}

void onTerminate()
{
    TFatalExceptionFilter::reportCurrentException();
    // With the signal filter gone first, the SIGABRT raised by abort() does not come back through
    // onSignal as a second report.
    TFatalSignalFilter::uninstall();
    std::abort();
}

int crashWriterHook(const TExceptionInfo* info)
{
    return TCrashWriter::write(info ? info->signal : 0, info ? info->what : "");
}
}

bool TFatalExceptionFilter::install()
{
    std::set_terminate(&onTerminate);
    return TFatalSignalFilter::install(&onSignal);
}

void TFatalExceptionFilter::useCrashWriter(const std::string& folder)
{
    TCrashWriter::setFolder(folder);
    setFatalExceptionHook(&crashWriterHook);
}

void TFatalExceptionFilter::reportCurrentException()
{
    std::string what = "unknown exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    }
    TExceptionInfo info;
    info.signal = 0;
    // Points into the local string, so the text is valid only until this function returns.
    info.what = what.c_str();
    handleFatalException(&info);
}
