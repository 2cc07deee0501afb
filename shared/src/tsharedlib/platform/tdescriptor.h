#pragma once
#include <cerrno>
#include <unistd.h>

// An open descriptor, closed when it goes (errno kept, so that a failure's
// cause can still be read after it).
class TDescriptor
{
public:
    explicit TDescriptor(int fd = -1) : _fd(fd) {}
    ~TDescriptor() { reset(); }
    TDescriptor(TDescriptor&& other) noexcept : _fd(other.release()) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int get() const { return _fd; }
    int release()
    {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (_fd >= 0) {
            const int saved = errno;
            ::close(_fd);
            errno = saved;
        }
        _fd = fd;
    }

private:
    int _fd;
};
