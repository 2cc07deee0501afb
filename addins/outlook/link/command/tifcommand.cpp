/*
 * Answers command requests: a listener on the incoming transport looks up the node for the
 * request's URL, runs the verb for its method word and sends the filled response out. OnInitialize
 * builds the tree and the listener, and registerCommands then fills the tree through addVerb. The
 * transport is handed a raw pointer to the listener, so the destructor must take it off again.
 */
#include "link/command/tifcommand.h"

#include "link/base/tstatus.h"
#include "log/tlogtext.h"

#include <cassert>

namespace wexmar {

class TIfCommand::CommandListener : public TTransport::Listener
{
public:
    explicit CommandListener(TIfCommand& owner) : TTransport::Listener("commands"), _owner(owner) {}

    // Only a message whose first element under TMsg is TReq is taken; an answer has TRes there.
    bool accept(TXMLDoc& message) override { return message.count("/TMsg/*[1][self::TReq]") == 1; }

    void handle(TXMLDoc& request) override
    {
        // Both are attributes of the request element.
        const std::string url = request.getAttribute("/TMsg/*[1]", "Type");
        const std::string method = request.getAttribute("/TMsg/*[1]", "Method");
        LOG4CXX_DEBUG(_owner.logger(), "command " << TLogText::loggable(url) << "(" << method << ")  Start");
        auto response = std::make_unique<TResponse>();
        int32_t status = STATUS_OK;
        // With create false an unknown URL gives null and does not grow the tree.
        if (TIfCommandNode* node = _owner._root->find(TIfCommandNode::segments(url), 0, false)) {
            status = node->execute(method, request, *response);
        } else {
            LOG4CXX_ERROR(_owner.logger(), "problem resolving noun for url " << TLogText::loggable(url));
            status = failureStatus(404);
        }
        // An async request still runs its verb, but its status and response are dropped.
        if (!request.exists("/TMsg/Async")) {
            response->setStatus(status, 0);
            // Handed back unchanged, because the client thread matches an answer by this exact
            // text.
            const std::string client = request.getValue("/TMsg/Client");
            if (!client.empty())
                response->setClientInfo(client);
            _owner.reply(std::move(response));
        }
        LOG4CXX_DEBUG(_owner.logger(), "command " << TLogText::loggable(url) << "(" << method << ")  Complete");
    }

private:
    TIfCommand& _owner;
};

TIfCommand::TIfCommand(const std::string& name, TTransport* incoming, TTransport* outgoing)
    : TXMLInterface(name, incoming, outgoing)
{
}

TIfCommand::~TIfCommand()
{
    if (_listener && incoming())
        incoming()->removeListener(_listener.get());
}

bool TIfCommand::OnInitialize()
{
    const bool opened = TXMLInterface::OnInitialize();
    // A repeated initialise keeps the first tree, so no verb is registered twice.
    if (hasServer() && !_listener) {
        // The root must exist before registerCommands, since addVerb starts from it.
        _root = std::make_unique<TIfCommandNode>("root");
        _listener = std::make_unique<CommandListener>(*this);
        incoming()->addListener(_listener.get());
        registerCommands();
    }
    return opened;
}

void TIfCommand::addVerb(const std::string& path, std::unique_ptr<TIfCommandVerb> verb)
{
    assert(_root && "_rootNode");
    TIfCommandNode* node = _root->find(TIfCommandNode::segments(path), 0, true);
    assert(node && "pNode");
    node->addVerb(std::move(verb));
}

void TIfCommand::reply(std::unique_ptr<TResponse> response)
{
    // Without a connection the answer is dropped and the caller is not told.
    if (!outgoing() || !outgoing()->connect())
        return;
    outgoing()->send(std::move(response));
    outgoing()->disconnect();
}

}
