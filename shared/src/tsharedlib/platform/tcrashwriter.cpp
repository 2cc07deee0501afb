#include "platform/tcrashwriter.h"

#include "platform/tfatalsignalfilter.h"
#include "platform/topenfolder.h"
#include "platform/tprivatefolder.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Kept as fixed values: the writer runs inside a signal handler.
char g_path[4096] = {0};
// The crash folder, opened when it was set: a link put in its place later
// leads nowhere. -1 when there is none.
std::atomic<int> g_folder{-1};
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

// The crash folder as it was opened; replaced by a later setFolder. Never
// freed: the signal handler may use its descriptor up to the end.
std::shared_ptr<TOpenFolder>& heldFolder()
{
    static std::shared_ptr<TOpenFolder>* const held = new std::shared_ptr<TOpenFolder>();
    return *held;
}

// The report file, never through a link nor into a file that is not
// the user's own (a hard link to another's): opened without truncating,
// cut only once it is known to be the user's.
int openReport(int folder)
{
    const int fd = ::openat(folder, TCrashWriter::kReportName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1 ||
        ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
}

void TCrashWriter::setFolder(const std::string& folder)
{
    const std::string path = folder + "/" + kReportName;
    // The folder itself, not a link, the user's own and written by nobody else.
    std::shared_ptr<TOpenFolder> open;
    std::string problem;
    if (path.size() < sizeof(g_path))
        open = TPrivateFolder::open(folder, false, problem);
    g_folder.store(open ? open->descriptor() : -1);
    heldFolder() = open;
    if (!open) {
        g_path[0] = 0;
        return;
    }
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
    const int folder = g_folder.load();
    if (folder < 0 || g_written.exchange(true))
        return 0;
    const int fd = openReport(folder);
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
