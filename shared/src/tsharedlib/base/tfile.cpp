/*
 * Reads and writes files through POSIX calls. write() and copy() both go through
 * replaceAtomically(), which fills a temporary file and renames it over the target. The virtual
 * encode() and decode() sit between the caller's content and the stored bytes of write() and
 * readDecrypted(). The open(), writeOpen() and close() calls work on the file itself through _fd,
 * so a crash between pieces can leave it partly written.
 */
#include "base/tfile.h"

#include "log/tassert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Loops because write() may take only part of the data, and tries again when a signal interrupts
// it. A result of 0 counts as a failure, since repeating it could go on without end.
bool writeAll(int fd, const void* data, size_t length)
{
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t written = ::write(fd, p, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        p += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// -1 on a read error, else the bytes read (short only at the end of the file).
ssize_t readAll(int fd, char* buffer, size_t capacity)
{
    size_t total = 0;
    while (total < capacity) {
        ssize_t got = ::read(fd, buffer + total, capacity - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

// "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".".
std::string folderOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable.
void syncFolder(const std::string& folder)
{
    // A failure here is not reported: the rename has already taken place and readers see the new
    // content.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
}

TFile::TFile(const std::string& path) : TFileSystemEntry(path) {}

TFile::~TFile()
{
    close();
}

template <typename Fill>
bool TFile::replaceAtomically(const std::string& target, Fill fill)
{
    std::string name = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    std::string folder = folderOf(target);
    std::vector<char> temporary;
    // The temporary file lies in the target's own folder because rename() cannot cross file
    // systems. For "/data/a.txt" the pattern is "/data/.a.txt.XXXXXX".
    std::string pattern = folder + "/." + name + ".XXXXXX";
    temporary.assign(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    // mkostemp() writes the chosen name over the X's, hence the writable, NUL-terminated buffer.
    // It makes the file with mode 0600, which the target takes over through the rename.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        LOG4CXX_ERROR(_logger, "error opening file. " << target);
        return false;
    }
    // The content must be on disk before the rename, or a crash could leave the new name with
    // missing data.
    bool done = fill(fd) && ::fsync(fd) == 0;
    // close() stands first so that it runs even after a failed fill; its own error also prevents
    // the rename.
    done = ::close(fd) == 0 && done;
    done = done && ::rename(temporary.data(), target.c_str()) == 0;
    if (!done) {
        LOG4CXX_ERROR(_logger, "error writing file " << target);
        ::unlink(temporary.data());
        return false;
    }
    syncFolder(folder);
    return true;
}

int64_t TFile::size()
{
    struct stat info;
    return ::stat(_path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

bool TFile::copy(const std::string& destination)
{
    int source = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    // Copies the stored bytes without decode(), so an encoded file stays encoded in the copy.
    bool copied = source >= 0 && replaceAtomically(destination, [source](int fd) {
        std::vector<char> block(64 * 1024);
        for (;;) {
            ssize_t got = readAll(source, block.data(), block.size());
            if (got < 0)
                return false;
            // Nothing more to read is success, so an empty source gives an empty destination.
            if (got == 0)
                return true;
            if (!writeAll(fd, block.data(), static_cast<size_t>(got)))
                return false;
        }
    });
    if (source >= 0)
        ::close(source);
    if (!copied)
        LOG4CXX_ERROR(_logger, "error copying file " << _path);
    return copied;
}

bool TFile::rename(const std::string& destination)
{
    // _path is not updated: after success this object still refers to the old name.
    if (::rename(_path.c_str(), destination.c_str()) != 0) {
        LOG4CXX_ERROR(_logger, "error renaming file " << _path);
        return false;
    }
    return true;
}

bool TFile::remove()
{
    return ::unlink(_path.c_str()) == 0;
}

size_t TFile::write(const void* data, size_t length)
{
    const void* content = data;
    size_t contentLength = length;
    std::string stored;
    // Empty content is not encoded: the file becomes empty and the result is 0.
    if (isEncoded() && length > 0) {
        if (!encode(data, length, stored)) {
            LOG4CXX_ERROR(_logger, "error encrypting file " << _path);
            return 0;
        }
        content = stored.data();
        contentLength = stored.size();
    }
    bool written = replaceAtomically(_path, [content, contentLength](int fd) {
        return writeAll(fd, content, contentLength);
    });
    return written ? contentLength : 0;
}

bool TFile::encode(const void* data, size_t length, std::string& stored)
{
    stored.assign(static_cast<const char*>(data), length);
    return true;
}

size_t TFile::decode(char*, size_t storedLength, size_t)
{
    return storedLength;
}

size_t TFile::readDecrypted(void* buffer, size_t capacity)
{
    int fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LOG4CXX_ERROR(_logger, "error opening file. " << _path);
        return 0;
    }
    ssize_t got = readAll(fd, static_cast<char*>(buffer), capacity);
    ::close(fd);
    // An empty file ends here too, without a call of decode().
    if (got <= 0)
        return 0;
    size_t content = decode(static_cast<char*>(buffer), static_cast<size_t>(got), capacity);
    if (content == 0 && isEncoded())
        LOG4CXX_ERROR(_logger, "error decrypting file " << _path);
    return content;
}

bool TFile::open(int mode)
{
    // Opening again on the same object first lets go of the earlier descriptor, which would
    // otherwise leak.
    close();
    // Any mode other than Write opens for reading. The 0600 below counts only when the call
    // creates the file.
    int flags = mode == Write ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
    _fd = ::open(_path.c_str(), flags | O_CLOEXEC, 0600);
    if (_fd < 0) {
        LOG4CXX_ERROR(_logger, "error opening file. " << _path);
        return false;
    }
    return true;
}

size_t TFile::writeOpen(const void* data, size_t length)
{
    // Pieces go to disk without encode(), so a file that is kept encoded must not be written this
    // way.
    TASSERT(_logger, !isEncoded());
    if (_fd < 0) {
        LOG4CXX_ERROR(_logger, "file not open\n");
        return 0;
    }
    // After a failure the result is 0 even though some of the bytes may already be in the file.
    return writeAll(_fd, data, length) ? length : 0;
}

void TFile::close()
{
    if (_fd >= 0) {
        ::close(_fd);
        // Makes a second close(), such as the destructor's, do nothing instead of closing a
        // descriptor number that has since been reused.
        _fd = -1;
    }
}
