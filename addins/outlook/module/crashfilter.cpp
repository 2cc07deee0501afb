/*
 * Reports a fatal signal from inside its handler, using static buffers and raw file descriptors.
 * Install prepares the paths, saves the actions in force and registers onSignal; at a fault
 * onSignal writes the reports and passes the signal on through chain. The handler gets its
 * settings only from the globals here, so the paths must be filled before the actions are
 * registered. Install and Restore share unguarded state and must not run at the same time.
 */
#include "module/crashfilter.h"

#include "platform/taltsignalstack.h"
#include "platform/tdynamiclibrary.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace wexmar {

namespace {
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Fixed buffers: the handler may not allocate.
char g_logPath[4096] = {0};
// An empty text means that no dump is wanted.
char g_dumpPath[4096] = {0};
bool g_installed = false;
// Indexed by signal number, so the handler finds its predecessor without a search.
struct sigaction g_previous[NSIG];
// Neither Install nor Restore clears this, so a second Install in the same loaded library does not
// allow a second report.
std::atomic<bool> g_reported{false};
// The loading thread's: without it a stack overflow there finds no stack to
// run the handler on.
TAltSignalStack g_altStack;

// The size includes the NUL: 4095 characters fit into 4096. A longer path leaves the target as it
// was.
bool copyPath(char* to, size_t size, const std::string& path)
{
    if (path.size() >= size)
        return false;
    std::memcpy(to, path.c_str(), path.size() + 1);
    return true;
}

void put(int fd, const char* text, size_t length)
{
    // A write may take only part of the text, so the rest is tried again; an error or zero gives
    // up.
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void put(int fd, const char* text)
{
    put(fd, text, std::strlen(text));
}

// Fills the buffer from its end, as the lowest digit comes first: 255 in base 16 gives "ff". The
// do loop makes 0 print as "0". The base must be from 2 to 16.
void putNumber(int fd, unsigned long value, unsigned base)
{
    char digits[32];
    size_t at = sizeof digits;
    do {
        digits[--at] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && at > 0);
    put(fd, digits + at, sizeof digits - at);
}

void putHeader(int fd, int signal, const siginfo_t* info)
{
    put(fd, "fatal signal ");
    putNumber(fd, static_cast<unsigned long>(signal), 10);
    put(fd, " at 0x");
    putNumber(fd, reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr), 16);
    put(fd, "\n");
}

void writeLog(int signal, const siginfo_t* info)
{
    // Appending keeps the reports of earlier runs, whereas the dump is truncated. O_NOFOLLOW makes
    // the open fail when the file name is a symbolic link.
    const int fd = ::open(g_logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    putHeader(fd, signal, info);
    void* frames[64];
    const int count = backtrace(frames, 64);
    // Writes straight to the descriptor; backtrace_symbols would allocate its result.
    backtrace_symbols_fd(frames, count, fd);
    put(fd, "\n");
    ::close(fd);
}

void writeDump(int signal, const siginfo_t* info)
{
    const int fd = ::open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    putHeader(fd, signal, info);
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(maps, buffer, sizeof buffer)) > 0)
            put(fd, buffer, static_cast<size_t>(n));
        ::close(maps);
    }
    ::fsync(fd);
    ::close(fd);
}

void chain(int signal, siginfo_t* info, void* context)
{
    const struct sigaction& previous = g_previous[signal];
    // The flag tells which of the two handler members is the valid one.
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction)
            previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The default action ends the process once this handler returns; an
    // ignored fault would only come back at once.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    // The signal is blocked while its own handler runs, so the raise below stays pending and takes
    // effect on return.
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void onSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // The exchange lets one thread through when several fault together. A different fatal signal
    // raised during the report also skips to chain.
    if (!g_reported.exchange(true)) {
        if (g_logPath[0])
            writeLog(signal, info);
        if (g_dumpPath[0])
            writeDump(signal, info);
    }
    // Restored before chaining, since the previous handler may not return.
    errno = savedErrno;
    chain(signal, info, context);
}
}

// "/usr/bin/mail.bin" gives "mail.log" and ".mail" gives ".mail.log", as a leading dot starts no
// extension. A path ending in "/" gives "Unknown.log".
std::string CrashFilter::LogName(const std::string& programPath)
{
    std::string name = programPath.substr(programPath.find_last_of('/') + 1);
    if (name.empty())
        name = "Unknown";
    const std::string::size_type dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".log";
}

bool CrashFilter::Install(const std::string& folder)
{
    // Without this a second Install would save onSignal as its own predecessor, and chain would
    // call it endlessly.
    Restore();
    if (folder.empty())
        return false;
    const std::string program = TDynamicLibrary::programPath();
    if (!copyPath(g_logPath, sizeof g_logPath, folder + "/" + LogName(program.empty() ? "Unknown" : program)))
        return false;
    const char* dump = std::getenv(kDumpVariable);
    g_dumpPath[0] = 0;
    if (dump && std::strcmp(dump, "1") == 0)
        copyPath(g_dumpPath, sizeof g_dumpPath, folder + "/crash.dmp");
    // The first backtrace loads the unwinder, which allocates: done here, the
    // one in the handler does not.
    void* frame[1];
    backtrace(frame, 1);
    bool ok = g_altStack.install();
    struct sigaction action {};
    action.sa_sigaction = &onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // The call stands before "&& ok", so one failure does not keep the other signals from being
    // set.
    for (int signal : kSignals)
        ok = ::sigaction(signal, &action, &g_previous[signal]) == 0 && ok;
    // Set even when a step failed, so that Restore undoes the ones that worked.
    g_installed = true;
    return ok;
}

void CrashFilter::Restore()
{
    if (!g_installed)
        return;
    for (int signal : kSignals)
        ::sigaction(signal, &g_previous[signal], nullptr);
    // The stack goes after the handlers, which may need it until they are replaced.
    g_altStack.uninstall();
    g_installed = false;
}

}
