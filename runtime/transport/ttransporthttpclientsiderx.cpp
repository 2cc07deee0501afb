/*
 * Passes HTTP answers from the thread that made the transfer to the thread that calls receive.
 * queue stores body and status code as an entry, and receive takes one entry, turns it into a
 * response and notifies the listeners. Unless unregistered, the object is listed in HttpMgr from
 * construction to destruction.
 */
#include "transport/ttransporthttpclientsiderx.h"

#include "base/ttimings.h"
#include "command/tresponse.h"
#include "transport/httpmgr.h"

#include <memory>

TTransportHttpClientSideRx::TTransportHttpClientSideRx(const std::string& name, const std::string& label,
                                                       bool unregistered)
    : TTransportRx(name, "HTTP." + label), _registered(!unregistered),
      _queue("HTTP." + label, TTimings::get(TTimings::MemChannelWait))
{
    if (_registered)
        HttpMgr::getInstance().add(name, this);
}

TTransportHttpClientSideRx::~TTransportHttpClientSideRx()
{
    // A transmitter must not find a receiver that has gone.
    if (_registered)
        HttpMgr::getInstance().remove(getAddress(), this);
}

void TTransportHttpClientSideRx::queue(const std::string& body, int code)
{
    // An empty body is dropped whatever its code, so listeners hear nothing of such an answer.
    if (body.empty())
        return;
    auto entry = new IncomingResponse{body, code};
    _queue.push(entry);
}

bool TTransportHttpClientSideRx::receive()
{
    // The queue holds plain pointers made in queue; the unique_ptr frees the entry on each way
    // out.
    std::unique_ptr<IncomingResponse> incoming(_queue.pop());
    if (!incoming)
        return true;
    TResponse response(incoming->code, nullptr);
    if (incoming->code != 200)
        LOG4CXX_INFO(logger(), "error in http RX " << incoming->code);
    // Other codes, and bodies of a single byte, reach the listeners as a response with the code
    // alone.
    if (incoming->code == 200 && incoming->body.size() > 1) {
        if (incoming->body.find("<?xml") != std::string::npos) {
            TXMLDoc document;
            // The length includes the NUL that c_str puts after the body.
            document.fromBuffer(incoming->body.c_str(), static_cast<int>(incoming->body.size() + 1));
            // A TMsg root is set at the response's own root, and another root becomes its body.
            // Without a root name the response keeps just its code.
            if (document.rootName() == "TMsg")
                response.setSubXml("/", document);
            else if (!document.rootName().empty())
                response.setBodyXML(&document, 0);
        } else {
            response.setText(incoming->body);
        }
    }
    notifyListeners(response);
    return true;
}

void TTransportHttpClientSideRx::interrupt()
{
    _queue.signal();
}

bool TTransportHttpClientSideRx::hasPending()
{
    return !_queue.isEmpty();
}
