#include "base/topenfiles.h"

#include "base/ttimings.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Written once by raiseLimit, before any thread starts a program.
rlimit g_start{};
bool g_raised = false;

// The last count, -1 for none; the port's files taken since, less those
// given back; when it was taken, in microseconds of the steady clock; the
// limit then, 0 for none.
std::atomic<long> g_counted{-1};
std::atomic<long> g_portSince{0};
std::atomic<int64_t> g_countedAt{0};
std::atomic<long> g_countedLimit{0};

long asLong(rlim_t value)
{
    return value == RLIM_INFINITY || value > LONG_MAX ? 0 : static_cast<long>(value);
}

// The most files open that leave room for one more beside the reserve.
long fitting(long limit)
{
    return limit - TOpenFiles::reserve(limit) - 1;
}

int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}

bool TOpenFiles::raiseLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return false;
    if (!g_raised) {
        g_start = files;
        g_raised = true;
    }
    if (files.rlim_cur >= files.rlim_max)
        return true;
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
}

long TOpenFiles::limit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    return asLong(files.rlim_cur);
}

long TOpenFiles::startLimit()
{
    return g_raised ? asLong(g_start.rlim_cur) : limit();
}

bool TOpenFiles::startLimits(rlimit& limits)
{
    if (!g_raised)
        return false;
    // The hard limit as it is now: it can only have come down since.
    if (::getrlimit(RLIMIT_NOFILE, &limits) != 0)
        return false;
    if (g_start.rlim_cur < limits.rlim_cur)
        limits.rlim_cur = g_start.rlim_cur;
    return true;
}

void TOpenFiles::restoreStartLimits()
{
    rlimit limits{};
    if (startLimits(limits))
        ::setrlimit(RLIMIT_NOFILE, &limits);
}

long TOpenFiles::count()
{
    // The entries of the process's own descriptor folder, read in place:
    // no allocation, one descriptor for the look.
    const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    alignas(8) char entries[8192];
    long found = 0;
    for (;;) {
        const long length = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
        if (length < 0) {
            found = -1;
            break;
        }
        if (length == 0)
            break;
        for (long at = 0; at < length;) {
            // The records are those of dirent64, packed one after another.
            unsigned short size = 0;
            std::memcpy(&size, entries + at + offsetof(dirent64, d_reclen), sizeof size);
            const char* name = entries + at + offsetof(dirent64, d_name);
            if (name[0] != '.')
                ++found;
            at += size;
        }
    }
    ::close(folder);
    // The look's own descriptor is not one of the process's.
    return found < 0 ? -1 : found - 1;
}

long TOpenFiles::reserve(long limit)
{
    return limit / 4;
}

bool TOpenFiles::roomForStrangers()
{
    // Far from the edge the program's own files may come and go between
    // counts: as many as a sixteenth of the limit, or a count's period. The
    // limit itself is read again with the count.
    const int64_t now = steadyNow();
    const long counted = g_counted;
    const long countedLimit = g_countedLimit;
    if (counted >= 0 && now - g_countedAt < TTimings::get(TTimings::OpenFilesRecountPeriod) &&
        (countedLimit == 0 || counted + g_portSince + countedLimit / 16 <= fitting(countedLimit)))
        return true;
    const long most = limit();
    const long open = most == 0 ? 0 : count();
    g_countedLimit = most;
    g_counted = open;
    g_portSince = 0;
    g_countedAt = now;
    // Not even a look was possible: the caller's own attempt says why.
    return most == 0 || open < 0 || open <= fitting(most);
}

void TOpenFiles::portOpened()
{
    ++g_portSince;
}

void TOpenFiles::portClosed()
{
    --g_portSince;
}
