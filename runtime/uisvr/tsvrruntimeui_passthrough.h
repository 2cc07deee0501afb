#pragma once
// The HTTP pass-through of the browser interface server.
#include "uisvr/tsvrruntimeui.h"

#include "command/ttransportrx.h"

#include <string>

// Fetches one http or https address for a page with GET or POST and answers
// whatever text came back. Synchronous; the transfer is bounded by the
// request's time-out and its body by the transport's message cap.
class TSvrRuntimeUI::HttpPassThrough : public TIfCommand::Verb
{
public:
    class HTTPListener;

    HttpPassThrough() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

    // Whether the address names the http or https scheme (any case).
    static bool isWebAddress(const std::string& url);
};

// Keeps the text of the answer it is handed.
class TSvrRuntimeUI::HttpPassThrough::HTTPListener : public TTransportRx::Listener
{
public:
    HTTPListener() : Listener("HttpPassThroughListener") {}
    bool accept(TCommandMsgBase&) override { return true; }
    void onMessage(TCommandMsgBase& message) override;

    bool received() const { return _received; }
    const std::string& text() const { return _text; }

private:
    bool _received = false;
    std::string _text;
};
