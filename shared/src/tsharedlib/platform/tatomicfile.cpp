/*
 * Replaces a file by writing a new one beside it and renaming that over the target, all relative
 * to one open folder descriptor. The public call checks the name, then the helpers create the
 * temporary file, fill it and swap it in. A failure after creation removes the temporary file and
 * leaves the target as it was.
 */
#include "platform/tatomicfile.h"

#include "platform/topenfolder.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than asked: if 4 of 10 go out, the next turn starts at
        // offset 4 with 6 left.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A new file "<name>.XXXXXX" in the folder, as mkstemp makes one, or -1.
int makeTemporary(int folder, const std::string& name, std::string& temporary)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    // sizeof counts the closing NUL, so 62 letters give 63 and the highest index picked is 61.
    std::uniform_int_distribution<int> pick(0, sizeof(letters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = name + ".";
        for (int i = 0; i < 6; ++i)
            temporary += letters[pick(random)];
        const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool replaceAt(int folder, const std::string& name, const std::string& text, unsigned mode)
{
    std::string temporary;
    const int fd = makeTemporary(folder, name, temporary);
    if (fd < 0)
        return false;
    // The flush must come before the rename, or a crash could leave the final name on incomplete
    // content.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
    if (!ok)
        ::unlinkat(folder, temporary.c_str(), 0);
    return ok;
}
}

bool TAtomicFile::replaceIn(const TOpenFolder& folder, const std::string& name, const std::string& text,
                            unsigned mode)
{
    // A name with a folder in it would be reached through what stands there.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    return replaceAt(folder.descriptor(), name, text, mode);
}
