// The browser interface's HTTP request reader on a loopback connection, then
// the request the server makes of what it read.
#include "fuzzsupport.h"

#include "base/tsocket.h"
#include "command/trequest.h"
#include "transport/ttransporthttpserversiderx.h"

#include <memory>
#include <stdexcept>

namespace {
struct Loopback
{
    // Port 0 lets the system pick a free port, which is known only after binding; the constructor
    // then stores it for the clients.
    TSocket listener{"127.0.0.1", 0};
    uint16_t port = 0;
    TTransportHttpServerSideRx reader{"fuzz", 0};

    Loopback()
    {
        fuzzQuietLogging();
        if (!listener.bindAndListen(16))
            throw std::runtime_error("no listener");
        port = listener.boundPort();
    }
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One listener and one reader serve every input of the process; the connection is new for
    // each.
    static Loopback loop;
    TSocket client("127.0.0.1", loop.port);
    if (!client.connect())
        return 0;
    client.send(reinterpret_cast<const char*>(data), size);
    // Ends the stream after the input, so a reader still wanting bytes of a cut-off request meets
    // the end instead of waiting.
    client.shutdownSending();

    std::unique_ptr<TSocket> connection;
    loop.listener.accept(
        [&](std::unique_ptr<TSocket> accepted, void*) {
            // Moved out of the callback so that the connection outlives it and can be read below.
            connection = std::move(accepted);
            return true;
        },
        nullptr);
    if (!connection)
        return 0;
    TTransportHttpServerSideRx::HttpRequest http;
    if (loop.reader.readHttp(*connection, http) != 0)
        return 0;
    loop.reader.isOwnOrigin(http);
    TRequest request;
    if (loop.reader.toRequest(http, request)) {
        request.findType();
        request.getNumElements();
    }
    return 0;
}
