// The browser interface's HTTP request reader on a loopback connection, then
// the reading of a posted body the way the server reads it.
#include "fuzzsupport.h"

#include "base/tsocket.h"
#include "command/trequest.h"
#include "transport/ttransporthttpserversiderx.h"
#include "xml/txmldoc.h"

#include <memory>
#include <stdexcept>

namespace {
struct Loopback
{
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
    static Loopback loop;
    TSocket client("127.0.0.1", loop.port);
    if (!client.connect())
        return 0;
    client.send(reinterpret_cast<const char*>(data), size);
    client.shutdownSending();

    std::unique_ptr<TSocket> connection;
    loop.listener.accept(
        [&](std::unique_ptr<TSocket> accepted, void*) {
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
    if (http.method != "POST" || http.body.empty())
        return 0;
    TXMLDoc document;
    document.fromBuffer(http.body.c_str(), static_cast<int>(http.body.size() + 1));
    if (document.rootName().empty())
        return 0;
    document.getAttribute("/TMsg/TReq[1]", "Type");
    TRequest request;
    if (document.rootName() == "TMsg") {
        request.setSubXml("/", document);
        request.setType(http.url);
        request.setMethod(http.method);
    } else {
        request.setElementType(http.url, 0);
        request.setElementMethod(http.method, 0);
        request.setBodyXML(&document, 0);
    }
    request.findType();
    request.getNumElements();
    return 0;
}
