#pragma once
#include "transport/tlistenerslot.h"
#include "command/tlinkjunk.h"
#include "command/ttransportrx.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class TLinkReader;

// Receives NUL-ended messages over TCP connections on the loopback address.
// Connections are taken and read on a thread of the transport's own (see
// TLinkReader): only those whose sending end the kernel names as this
// user's are heard, side by side, each within the read time-out; every
// message of a connection is handed on, in order. The listeners are told on
// the thread that calls receive, one message at a time, and only of
// envelopes: a message that is empty, no XML or no "TMsg" is dropped and
// counted in one warning a period.
class TTransportSocketRx : public TTransportRx
{
public:
    // port 0 takes a free port (see getPort once open).
    TTransportSocketRx(uint16_t port, const std::string& name);
    ~TTransportSocketRx() override;

    // Hands on the next envelope, dropping the junk before it; false when
    // the transport was interrupted or its listening socket failed.
    bool receive() override;
    void interrupt() override;
    // Whether whole messages wait to be handed on.
    bool hasPending() override;
    uint16_t getPort() const { return _port.load(); }
    // "127.0.0.1:<port>", the port asked for until one is bound.
    std::string listeningAddress() const override;
    bool listens() const override { return true; }

    static const std::size_t ChunkSize = 1024;

protected:
    bool doOpen() override;
    bool doClose() override;

private:
    std::shared_ptr<TLinkReader> reader();

    // Written by the opening thread, read by tests and the log.
    std::atomic<uint16_t> _port;
    const uint16_t _configuredPort;
    TListenerSlot _listener;
    // Told by the reader's thread and the receiving one; locks itself.
    TLinkJunk _junk{logger()};
    std::mutex _readerMutex;
    // Under _readerMutex: the reader of the open listener; none while closed.
    std::shared_ptr<TLinkReader> _reader;
    // Under _readerMutex: an interrupt that came while none was open counts
    // for the next receive, until the next open.
    bool _interrupted = false;
};
