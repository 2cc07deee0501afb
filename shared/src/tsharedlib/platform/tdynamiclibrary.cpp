/*
 * Opens a shared object from an absolute path, checks the owner and write bits of the file and its
 * folder, then hands it to the dynamic loader. The handle ties the calls together: load sets it,
 * symbol needs it, and unload clears it. The static helpers read /proc and need no loaded library.
 */
#include "platform/tdynamiclibrary.h"

#include <climits>
#include <fstream>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool ownedSafely(const struct stat& info)
{
    // Mode 0644 passes, while 0664 fails on the group bit and 0646 on the others bit.
    return (info.st_uid == ::geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
}

TDynamicLibrary::TDynamicLibrary(const std::string& path) : _path(path) {}

TDynamicLibrary::~TDynamicLibrary()
{
    // Libraries stay loaded: modules they made may still run.
}

bool TDynamicLibrary::isTrusted(int fd, const std::string& path, std::string& reason)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    if (!ownedSafely(info)) {
        reason = "owned by another user or writable by others";
        return false;
    }
    const std::string::size_type slash = path.find_last_of('/');
    // "/a/lib.so" gives "/a", "/lib.so" gives "/" and a bare "lib.so" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat folderInfo;
    if (::stat(folder.c_str(), &folderInfo) != 0 || !ownedSafely(folderInfo)) {
        reason = "its folder is writable by others";
        return false;
    }
    return true;
}

bool TDynamicLibrary::load()
{
    // A repeated call takes no second loader reference, so a single unload balances it.
    if (_handle)
        return true;
    if (_path.empty() || _path[0] != '/') {
        _error = "not an absolute path";
        return false;
    }
    const int fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        _error = "cannot open";
        return false;
    }
    if (!isTrusted(fd, _path, _error)) {
        ::close(fd);
        return false;
    }
    // dlopen takes a name, not a descriptor; this name resolves only while fd is open, so the
    // close comes after dlopen.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
    _handle = ::dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!_handle) {
        const char* text = ::dlerror();
        _error = text ? text : "dlopen failed";
    }
    ::close(fd);
    return _handle != nullptr;
}

bool TDynamicLibrary::unload()
{
    if (!_handle)
        return false;
    const bool closed = ::dlclose(_handle) == 0;
    // Cleared even when dlclose fails, so symbol then answers null.
    _handle = nullptr;
    return closed;
}

bool TDynamicLibrary::isMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The first slash on a maps line starts its path; comparing to the line's end keeps
        // "/a/lib.so" from matching "/a/lib.so.1".
        const std::string::size_type slash = line.find('/');
        if (slash != std::string::npos && line.compare(slash, std::string::npos, path) == 0)
            return true;
    }
    return false;
}

void* TDynamicLibrary::symbol(const std::string& name) const
{
    return _handle ? ::dlsym(_handle, name.c_str()) : nullptr;
}

std::string TDynamicLibrary::programPath()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    // readlink adds no terminating null, so the length comes from n.
    return n <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

std::string TDynamicLibrary::programFolder()
{
    const std::string path = programPath();
    const std::string::size_type slash = path.find_last_of('/');
    // "/opt/app/prog" gives "/opt/app"; "/prog" keeps its slash and gives "/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}
