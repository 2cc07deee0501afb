#pragma once
#include <unistd.h>

// An open descriptor, closed when it goes.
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
    int get() const { return _fd; }
    int release()
    {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = fd;
    }

private:
    int _fd;
};
