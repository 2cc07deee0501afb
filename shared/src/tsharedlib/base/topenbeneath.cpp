/*
 * Opens a regular file below a folder without following links on the way. The relative path is
 * split and checked first, then opened from the folder's descriptor, by openat2 or by one openat
 * per component. Both ways end in the same checks on the opened descriptor, which goes to the
 * caller only after they pass.
 */
#include "base/topenbeneath.h"

#include "platform/tdescriptor.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {
// A FIFO must not block the open: O_NONBLOCK, taken off again for the regular file.
const int kFileFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool splitRelative(const std::string& path, std::vector<std::string>& components)
{
    // A NUL inside the string would cut the path short in c_str(), so the path opened would not be
    // the one checked.
    if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos)
        return false;
    std::string::size_type start = 0;
    // Empty components are skipped: "a//b/" gives "a" and "b". The last round there starts at
    // path.size(), where substr still answers an empty string.
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(start, end - start);
        if (component == "." || component == "..")
            return false;
        if (!component.empty())
            components.push_back(component);
        start = end + 1;
    }
    return !components.empty();
}

int openWithOpenat2(int folder, const std::string& path)
{
    open_how how{};
    how.flags = static_cast<__u64>(kFileFlags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof(how)));
}

int openComponentByComponent(int folder, const std::vector<std::string>& components)
{
    TDescriptor current;
    int at = folder;
    // For "a/b/c" this opens a and b as folders and leaves c to the last openat; a single
    // component skips the loop. The next openat runs before reset replaces current, so the
    // descriptor in at is still open for it.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        // A link here is opened as the link itself, which is no directory: ENOTDIR.
        current.reset(::openat(at, components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (current.get() < 0)
            return -1;
        at = current.get();
    }
    return ::openat(at, components.back().c_str(), kFileFlags | O_NOFOLLOW);
}
}

namespace {
int openBeneath(const std::string& folder, const std::string& relativePath, bool useOpenat2)
{
    std::vector<std::string> components;
    if (folder.empty() || !splitRelative(relativePath, components)) {
        errno = EINVAL;
        return -1;
    }
    // O_PATH is enough for a starting point and needs no read permission on the folder.
    TDescriptor base(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0)
        return -1;

    TDescriptor file;
    if (useOpenat2) {
        std::string joined;
        for (const std::string& component : components)
            joined += (joined.empty() ? "" : "/") + component;
        file.reset(openWithOpenat2(base.get(), joined));
    }
    // ENOSYS means the kernel has no openat2, and EPERM is what a sandbox's system call filter
    // often answers for it. Other errors are final and reach the caller.
    if (!useOpenat2 || (file.get() < 0 && (errno == ENOSYS || errno == EPERM)))
        file.reset(openComponentByComponent(base.get(), components));
    if (file.get() < 0)
        return -1;

    // Asks the open descriptor, not the path, so the answer is about the very file that was
    // opened.
    struct stat status{};
    if (::fstat(file.get(), &status) != 0)
        return -1;
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EACCES;
        return -1;
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return -1;
    return file.release();
}
}

int openBeneath(const std::string& folder, const std::string& relativePath)
{
    return openBeneath(folder, relativePath, true);
}

int openBeneathWithoutOpenat2(const std::string& folder, const std::string& relativePath)
{
    return openBeneath(folder, relativePath, false);
}
