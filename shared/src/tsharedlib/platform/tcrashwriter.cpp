#include "platform/tcrashwriter.h"

#include "platform/tfatalsignalfilter.h"

#include <atomic>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Kept as a fixed buffer: the writer runs inside a signal handler.
char g_path[4096] = {0};
std::atomic<bool> g_written{false};

void put(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}
}

void TCrashWriter::setFolder(const std::string& folder)
{
    std::string path = folder + "/ERRORLOG.TXT";
    if (path.size() >= sizeof(g_path))
        return;
    std::memcpy(g_path, path.c_str(), path.size() + 1);
    // The first backtrace loads its unwinder and allocates; done here, the
    // one inside the signal handler allocates nothing.
    void* frame[1];
    backtrace(frame, 1);
}

std::string TCrashWriter::reportPath()
{
    return g_path;
}

int TCrashWriter::write(int signal, const char* what)
{
    if (g_path[0] == 0 || g_written.exchange(true))
        return 0;
    int fd = ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    put(fd, "Zorbel fatal error\nfailure: ");
    put(fd, TFatalSignalFilter::signalName(signal));
    put(fd, "\nwhat: ");
    put(fd, what ? what : "");
    put(fd, "\nbacktrace:\n");
    void* frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    ::fsync(fd);
    ::close(fd);
    _exit(kExitCode);
}
