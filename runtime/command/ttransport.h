#pragma once
#include "base/tlock.h"
#include "log/tloggerptr.h"

#include <atomic>
#include <string>

// A transport moves envelopes in one direction. Open and close only run the
// kind-specific step when the state changes, under the transport's lock.
class TTransport
{
public:
    enum Direction { Receiving = 0, Sending = 1 };

    TTransport(int direction, const std::string& address, const std::string& id);
    virtual ~TTransport() = default;
    TTransport(const TTransport&) = delete;
    TTransport& operator=(const TTransport&) = delete;

    bool open();
    virtual bool close();
    bool isOpen() const { return _open.load(); }
    const std::string& getAddress() const { return _address; }
    const std::string& getId() const { return _id; }
    int getDirection() const { return _direction; }

protected:
    virtual bool doOpen() = 0;
    virtual bool doClose() = 0;

    TLock& lock() { return _lock; }
    const TLoggerPtr& logger() const { return _logger; }

private:
    const std::string _id;
    TLock _lock;
    TLoggerPtr _logger;
    const std::string _address;
    const int _direction;
    // Changed under _lock; read without it by isOpen.
    std::atomic<bool> _open{false};
};
