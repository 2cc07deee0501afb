/*
 * Runs the browser interface server without a network. A request built by ask goes straight to the
 * command listener, the reply arrives through sendResponse during that call, and the readers look
 * into the kept response.
 */
#include "uitestserver.h"

UiTestServer::Records::Records(const std::string& one)
{
    if (!one.empty())
        texts.push_back(one);
}

UiTestServer::UiTestServer() : TSvrRuntimeUI(&rx, nullptr)
{
    Initialize();
}

// The text is taken first, so it shows the response before takeInBodyTexts changes it.
void UiTestServer::sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response)
{
    _sent = response->toString();
    response->takeInBodyTexts();
    _last = std::move(response);
}

int UiTestServer::ask(const std::string& url, const std::string& method, const Records& body)
{
    std::unique_ptr<TCommandMsgBase> message(new TRequest(url, method));
    for (const std::string& text : body.texts) {
        TCommandMsgBase record;
        record.fromBuffer(text.c_str(), static_cast<int>(text.size()));
        message->setBodyXML(&record, 0);
    }
    // Clears the previous answer, so that silence gives -1.
    _last.reset();
    _sent.clear();
    getCommandListener()->onMessage(*message);
    return _last ? _last->getStatus(0) : -1;
}

std::string UiTestServer::answer(const std::string& element)
{
    return _last ? _last->getValue("/TMsg/TRes/" + element) : std::string();
}

bool UiTestServer::answers(const std::string& element)
{
    return _last && _last->exists("/TMsg/TRes/" + element);
}
