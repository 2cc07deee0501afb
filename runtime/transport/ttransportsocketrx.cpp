/*
 * Listens on a loopback TCP port and hands on the messages a reader object collects from its
 * connections. Open binds the port and installs a new reader; the first receive starts it, and
 * receive then takes messages until one is delivered. The reader pointer is shared under
 * _readerMutex, and receive, interrupt and close each work on a copy taken under that lock, so
 * none of them holds it while waiting.
 */
#include "transport/ttransportsocketrx.h"

#include "base/tidletrim.h"
#include "transport/tlinkreader.h"

namespace {
const int kBacklog = 64;
}

TTransportSocketRx::TTransportSocketRx(uint16_t port, const std::string& name)
    : TTransportRx("ip:localhost:<port>", "TCP." + name), _port(port), _configuredPort(port)
{
    LOG4CXX_TRACE(logger(), "creating transport for socket " << port);
}

TTransportSocketRx::~TTransportSocketRx()
{
    doClose();
}

std::string TTransportSocketRx::listeningAddress() const
{
    return "127.0.0.1:" + std::to_string(getPort());
}

bool TTransportSocketRx::doOpen()
{
    LOG4CXX_TRACE(logger(), "listening on socket" << _configuredPort);
    // Binds the configured port rather than _port, so a transport set up with port 0 asks for a
    // free port again at each open.
    const uint16_t port = _listener.listen(_configuredPort, kBacklog);
    // The reader takes what waits and must not wait for more.
    std::shared_ptr<TSocket> listener = _listener.get();
    if (port == 0 || !listener || !listener->setTimeout(0)) {
        _listener.close();
        return false;
    }
    // Started by the first receive: until then connections wait in the queue.
    auto reader = std::make_shared<TLinkReader>(listener, logger(), _junk);
    _port = port;
    std::lock_guard<std::mutex> guard(_readerMutex);
    _reader = std::move(reader);
    // Forgets an earlier interrupt; while the flag is set, reader() gives null and receive returns
    // false.
    _interrupted = false;
    return true;
}

bool TTransportSocketRx::doClose()
{
    std::shared_ptr<TLinkReader> reader;
    {
        std::lock_guard<std::mutex> guard(_readerMutex);
        reader.swap(_reader);
    }
    // Its thread ends before the listener it waits on is closed.
    if (reader)
        reader->stop();
    reader.reset();
    _listener.close();
    return true;
}

std::shared_ptr<TLinkReader> TTransportSocketRx::reader()
{
    std::lock_guard<std::mutex> guard(_readerMutex);
    return _interrupted ? nullptr : _reader;
}

void TTransportSocketRx::interrupt()
{
    std::shared_ptr<TLinkReader> reader;
    {
        std::lock_guard<std::mutex> guard(_readerMutex);
        _interrupted = true;
        // Setting the flag and copying the reader under one lock leaves no gap: a receive either
        // gets null or holds the reader interrupted below.
        reader = _reader;
    }
    if (reader)
        reader->interrupt();
}

bool TTransportSocketRx::receive()
{
    LOG4CXX_TRACE(logger(), "receiving loop");
    if (!isOpen() && !open())
        return false;
    const std::shared_ptr<TLinkReader> current = reader();
    if (!current || !current->start())
        return false;
    std::string message;
    for (;;) {
        if (current->next(message) != TLinkReader::Next::Message)
            return false;
        const bool delivered = deliverEnvelope(message.data(), message.size(), _junk);
        // What a large message took is given back once such messages stop.
        if (message.size() >= TIdleTrim::LargeMessageBytes)
            TIdleTrim::instance().noteHeapChurn();
        if (delivered)
            return true;
    }
}

bool TTransportSocketRx::hasPending()
{
    const std::shared_ptr<TLinkReader> current = reader();
    return current && current->waiting() > 0;
}
