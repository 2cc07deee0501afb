/*
 * Lets a page fetch one web address through the server: the verb reads address, method and
 * time-out from the posted body, checks them, runs one transfer and answers with the text that
 * came back. The sender is handed the receiver, the receiver queues the answer, and receive()
 * passes it to the listener, whose state then decides between failure and success.
 */
#include "uisvr/tsvrruntimeui_passthrough.h"

#include "base/ttimings.h"
#include "command/tcommandstatus.h"
#include "command/tresponse.h"
#include "log/tlogtext.h"
#include "transport/ttransporthttpclientsiderx.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "xml/thttprequestxml.h"

#include <algorithm>
#include <cctype>

void TSvrRuntimeUI::addPassThroughVerbs(Catalog& catalog)
{
    catalog.addVerb("HttpPassThrough", [](const Route&) { return std::make_unique<HttpPassThrough>(); });
}

bool TSvrRuntimeUI::HttpPassThrough::isWebAddress(const std::string& url)
{
    std::string scheme = url.substr(0, std::min<std::size_t>(url.size(), 8));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

void TSvrRuntimeUI::HttpPassThrough::HTTPListener::onMessage(TCommandMsgBase& message)
{
    // Set before the kind is examined, so an answer of an unknown kind still counts as received
    // and leaves the text empty.
    _received = true;
    auto* response = dynamic_cast<TResponse*>(&message);
    const int kind = response ? response->getReplyKind() : -1;
    if (kind == TResponse::ReplyText)
        _text = response->getText();
    else if (kind == TResponse::ReplyXML)
        _text = message.toString();
    else
        LOG4CXX_ERROR(logger(), "Received received response of unknown type " << kind);
}

int TSvrRuntimeUI::HttpPassThrough::execute(Noun*, TRequest& request, TResponse& response)
{
    THttpRequestXML call;
    request.getBody(&call, 0);
    const std::string url = call.destinationURL.get();
    if (url.empty()) {
        LOG4CXX_DEBUG(logger(), "URL not provided with HTTP request");
        return StatusFail;
    }
    // Only the web: no local files, no other protocols (redirects are held
    // to the same by the transport).
    if (!isWebAddress(url)) {
        LOG4CXX_WARN(logger(), "pass-through refused for a non-web address");
        return StatusBadRequest;
    }
    std::string method = call.method.get();
    if (method.empty())
        method = "GET";
    if (method != "GET" && method != "POST") {
        LOG4CXX_DEBUG(logger(), "Unknown HTTP method " << TLogText::loggable(method));
        return StatusFail;
    }
    // Seconds; bounded by a transaction's time-out.
    const int64_t seconds = call.timeout.get() > 0 ? call.timeout.get() : 5;
    const int64_t limit = TTimings::get(TTimings::TransactionTimeout);
    // A missing, zero or negative time-out counts as 5 seconds, which is 5000000 microseconds
    // before scaling. The smaller of the scaled value and the transaction limit wins.
    const int64_t timeout = std::min(limit, TTimings::scaled(seconds * 1000000));

    // Declared before the receiver, so it is destroyed after it.
    HTTPListener listener;
    TTransportHttpClientSideRx receiver(url, "HTTPPassthroughReceivingTransport", true);
    TTransportHttpClientSideTx sender(url, "HTTPPassthroughSendingTransport");
    sender.setTransferTimeout(timeout);
    receiver.addListener(&listener);
    sender.sendRequest(std::make_unique<TTransportHttpClientSideTx::Request>("", method), &receiver);
    // The transfer has ended: an answer, if any, is queued already.
    if (receiver.hasPending())
        receiver.receive();
    receiver.removeListener(&listener);

    if (!listener.received()) {
        LOG4CXX_WARN(logger(), "Http pass through failed, no data received after timeout");
        return StatusFail;
    }
    response.setText(listener.text());
    return StatusSuccess;
}
