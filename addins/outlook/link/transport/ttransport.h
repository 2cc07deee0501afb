#pragma once
#include "link/base/tlock.h"
#include "link/xml/tlockedxmldoc.h"
#include "log/tloggerptr.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace wexmar {

// One end of a one-way link to the runtime: a sender writes one message per
// connection, a receiver hands each message, parsed, to its listeners. No
// transport starts a thread.
class TTransport
{
public:
    enum Direction { INBOUND = 0, OUTBOUND = 1 };

    class Listener
    {
    public:
        explicit Listener(const std::string& name) : _name(name) {}
        virtual ~Listener() = default;
        virtual bool accept(TXMLDoc& message) = 0;
        virtual void handle(TXMLDoc& message) = 0;
        const std::string& name() const { return _name; }

    private:
        const std::string _name;
    };

    TTransport(const std::string& name, const std::string& logName, Direction direction);
    virtual ~TTransport() = default;
    TTransport(const TTransport&) = delete;
    TTransport& operator=(const TTransport&) = delete;

    // One message per call; returns when one was handled or the call gave up.
    virtual void receive() {}
    virtual void interrupt() {}
    // Writes the message and its NUL; dropped with ERROR when not connected.
    void send(std::shared_ptr<TXMLDoc> message);

    bool open();
    bool close();
    bool connect();
    bool disconnect();
    bool isOpen();
    bool isConnected();
    Direction getDir() const { return _direction; }
    const std::string& name() const { return _name; }

    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    // Parses the bytes into a new document (empty when they do not parse) and
    // offers it to each listener in order.
    void dispatch(const char* bytes, std::size_t length);

protected:
    virtual bool _open() { return true; }
    virtual bool _close() { return true; }
    virtual bool _connect() = 0;
    virtual bool _disconnect() = 0;
    virtual bool _send(const char* bytes, std::size_t length) = 0;
    const TLoggerPtr& logger() const { return _logger; }

private:
    const std::string _name;
    const Direction _direction;
    TLoggerPtr _logger;
    TLock _lock;
    TLock _listenersLock;
    std::vector<Listener*> _listeners;
    bool _connected = false;
    bool _opened = false;
};

}
