#pragma once
#include "base/treadwritelock.h"
#include "command/ttransport.h"

#include <cstddef>
#include <string>
#include <vector>

class TCommandMsgBase;
class TLinkJunk;

// A receiving transport: turns what arrives into messages and offers each to
// its listeners, in the order they were added.
class TTransportRx : public TTransport
{
public:
    class Listener
    {
    public:
        explicit Listener(const std::string& name) : _name(name), _logger(getLogger(name)) {}
        virtual ~Listener() = default;
        virtual bool accept(TCommandMsgBase& message) = 0;
        // The message stays the caller's: keep a clone of it.
        virtual void onMessage(TCommandMsgBase& message) = 0;
        const std::string& getName() const { return _name; }

    protected:
        const TLoggerPtr& logger() const { return _logger; }

    private:
        std::string _name;
        TLoggerPtr _logger;
    };

    TTransportRx(const std::string& address, const std::string& id);

    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    void notifyListeners(TCommandMsgBase& message);
    // Parses one message (read up to its first NUL) and offers it to the
    // listeners. Text above the size cap is dropped with a warning and never
    // parsed.
    void deliver(const char* bytes, std::size_t length);
    // As deliver, for a receiver whose listeners take envelopes only: what
    // junk finds junk is offered to nobody and told to it instead (false
    // then), so that a burst of it costs a log line a period.
    bool deliverEnvelope(const char* bytes, std::size_t length, TLinkJunk& junk);

    // One step of receiving; false: the transport failed and is to be
    // closed and reopened.
    virtual bool receive() = 0;
    // Makes a waiting receive return.
    virtual void interrupt() = 0;
    virtual bool hasPending() { return false; }
    // Where the transport listens, in words for the log; its address
    // unless a kind says better.
    virtual std::string listeningAddress() const { return getAddress(); }
    // Whether opening binds a port another program may hold.
    virtual bool listens() const { return false; }

    // The largest message text a receiver parses (bytes, NUL included).
    static std::size_t maxMessageSize();
    static void setMaxMessageSize(std::size_t bytes);

private:
    // False, with a warning, for a message above the size cap.
    bool withinLimit(std::size_t length);
    void traceReceived(const char* bytes, std::size_t length);

    TReadWriteLock _listenerLock;
    std::vector<Listener*> _listeners;
};
