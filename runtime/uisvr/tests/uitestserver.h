#pragma once
// The browser interface server in process: requests go straight to its
// command listener and the answer is kept instead of sent.
#include "uisvr/tsvrruntimeui.h"

#include "command/tresponse.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// A receiver that never has anything; requests come through ask().
class UiQuietRx : public TTransportRx
{
public:
    UiQuietRx() : TTransportRx("quiet", "QUIET") {}
    bool receive() override { return true; }
    void interrupt() override {}

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }
};

// Made before the server and gone after it.
struct UiTestServerChannels
{
    UiQuietRx rx;
};

class UiTestServer : private UiTestServerChannels, public TSvrRuntimeUI
{
public:
    // The records (XML texts) of the request's element; an empty text is none.
    struct Records
    {
        Records() = default;
        Records(const char* one) : Records(std::string(one)) {}
        Records(const std::string& one);
        Records(std::initializer_list<std::string> many) : texts(many) {}
        Records(std::vector<std::string> many) : texts(std::move(many)) {}
        std::vector<std::string> texts;
    };

    UiTestServer();

    void sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response) override;

    // The status of one request (-1 without an answer), its answer in last().
    int ask(const std::string& url, const std::string& method, const Records& body = Records());
    TResponse& last() { return *_last; }
    // The last answer's text as a transport writes it.
    const std::string& lastSent() const { return _sent; }
    // An element of the last answer below "/TMsg/TRes/"; "" without one.
    std::string answer(const std::string& element);
    bool answers(const std::string& element);

private:
    std::unique_ptr<TResponse> _last;
    std::string _sent;
};
