/*
 * Lets a test drive a command tree directly. The test's registration function fills the tree, for
 * example with RecordingVerb objects; receive then passes a message to the command listener on the
 * calling thread, and sendResponse collects the answers for the test to inspect.
 */
#pragma once
// A command server for tests: registers what the test gives it and keeps the
// responses it would send.
#include "command/tifcommand.h"

#include <functional>
#include <mutex>
#include <vector>

// Each operation succeeds at once and delivers nothing, so a test hands its messages to
// TestServer::receive instead.
class NullRx : public TTransportRx
{
public:
    NullRx() : TTransportRx("null", "NULL") {}
    bool receive() override { return true; }
    void interrupt() override {}

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }
};

// Made before the server's tree and gone after it.
struct TestServerTransport
{
    NullRx _rx;
};

// Bases are built in the order listed, so _rx exists when TIfCommand is given its address. As a
// plain member it would be built after TIfCommand and destroyed before it.
class TestServer : private TestServerTransport, public TIfCommand
{
public:
    using Registration = std::function<void(TestServer&)>;

    TestServer(int notFoundMode, Registration registration)
        : TIfCommand("Test", &_rx, nullptr, notFoundMode), _registration(std::move(registration))
    {
        // Called here and not from a base constructor, because only now is _registration set and
        // does registerCommands resolve to this class's override.
        createServer();
        Initialize();
    }

    void sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _responses.push_back(std::move(response));
    }

    // Dispatches the message as the server thread would.
    void receive(TCommandMsgBase& message)
    {
        // A message that accept turns down never reaches onMessage.
        if (getCommandListener()->accept(message))
            getCommandListener()->onMessage(message);
    }

    std::size_t responseCount()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _responses.size();
    }
    TResponse& response(std::size_t i)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // The reference stays valid after the lock is released, as later responses move only the
        // owning pointers. An index past the end throws.
        return *_responses.at(i);
    }

protected:
    void registerCommands() override { _registration(*this); }

private:
    Registration _registration;
    std::mutex _mutex;
    std::vector<std::unique_ptr<TResponse>> _responses;
};

// A verb that records each call and answers a fixed status.
class RecordingVerb : public TIfCommand::Verb
{
public:
    struct Call
    {
        std::string path;
        std::string method;
        std::string nounPath;
    };

    // The verb does not own calls, so the vector must outlive it. A non-empty answer is a bare
    // element name, sent back as an empty element.
    RecordingVerb(const std::string& method, int status, std::vector<Call>* calls,
                  const std::string& answer = std::string())
        : Verb(method, true), _status(status), _calls(calls), _answer(answer) {}

    int execute(TIfCommand::Noun* noun, TRequest& request, TResponse& response) override
    {
        // A null noun is recorded as an empty path.
        _calls->push_back({request.getType(), request.getMethod(),
                           noun ? noun->getPath().str() : std::string()});
        if (!_answer.empty()) {
            std::unique_ptr<TCommandMsgBase> body(new TCommandMsgBase());
            std::string text = "<" + _answer + "/>";
            body->fromBuffer(text.c_str(), static_cast<int>(text.size() + 1));
            response.setBodyXML(body.get());
        }
        return _status;
    }

private:
    int _status;
    std::vector<Call>* _calls;
    std::string _answer;
};
