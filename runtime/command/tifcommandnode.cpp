/*
 * Finds the node for a request's path, runs the verb there and sends one response for all elements
 * of a message. The listener resolves the message's own path to a base node and then each element
 * relative to it; dispatch either executes the node or builds the not-found answer. A node holds
 * its lock while its verb runs, so two threads do not run verbs of the same node at once. Lookups
 * for messages do not create nodes, so requests leave the tree as registration built it.
 */
#include "base/tlockguard.h"
#include "base/ttimings.h"
#include "command/tcommandstatus.h"
#include "command/tifcommand.h"
#include "command/trequest.h"
#include "common/tversion.h"
#include "common/watchdogscope.h"
#include "log/tassert.h"
#include "log/tlogtext.h"
#include "xml/tserialxml.h"

namespace {
std::vector<std::string> splitPath(const std::string& path)
{
    // The empty segment before a leading slash is dropped: "/Session/5" gives "Session" and "5".
    // An empty path gives no segments, and find then returns the node it started from.
    TIfCommand::CommandPath split(path);
    std::vector<std::string> segments = split.segments();
    if (!segments.empty() && segments.front().empty())
        segments.erase(segments.begin());
    return segments;
}
}

// ---- Node

TIfCommand::Node::Node(const std::string& name) : _name(name), _lock(name)
{
}

TIfCommand::Node::~Node() = default;

TIfCommand::Node* TIfCommand::Node::find(const std::vector<std::string>& segments,
                                         std::size_t position, bool create)
{
    if (position >= segments.size())
        return this;
    // An empty segment is skipped, so "Contacts/" leads to the same node as "Contacts".
    if (segments[position].empty()) {
        ++position;
        if (position >= segments.size())
            return this;
    }
    const std::string& segment = segments[position];
    for (const std::unique_ptr<Node>& child : _children) {
        if (child->_name == segment || child->_name == "*")
            return child->find(segments, position + 1, create);
        // Takes the rest of the path as it is; nodes below "..." would not be reached.
        if (child->_name == "...")
            return child.get();
    }
    if (!create)
        return nullptr;
    Node* child = new Node(segment);
    child->_logger = _logger;
    _children.emplace_back(child);
    return child->find(segments, position + 1, create);
}

TIfCommand::Node* TIfCommand::Node::findPath(const std::string& relativePath)
{
    return find(splitPath(relativePath), 0, false);
}

TIfCommand::Verb* TIfCommand::Node::findVerb(const std::string& method)
{
    for (const std::unique_ptr<Verb>& verb : _verbs)
        if (verb->getMethod() == method)
            return verb.get();
    return nullptr;
}

int TIfCommand::Node::execute(const std::string& path, const std::string& method,
                              TCommandMsgBase& message, int n, TResponse& response)
{
    TLockGuard guard(_lock);
    Verb* verb = findVerb(method);
    if (!verb)
        return StatusNotFound;
    // Checked after the lock is held, since the message may have been given up while this thread
    // waited for it.
    if (message.isAbandoned())
        return StatusRequestTimeout;
    // This changes the noun that serves the node's requests, so it must happen under the lock.
    if (_noun)
        _noun->setPath(path);
    const bool logged = verb->isLogged() && _logger && _logger->isDebugEnabled();
    if (logged)
        LOG4CXX_DEBUG(_logger, "Command " << TLogText::loggable(path) << " (" << method << ") Start");
    int status;
    {
        // The inner block ends the watch as soon as the verb returns.
        WatchdogScope scope(TLogText::loggable(path), method, TTimings::get(TTimings::WatchedOperationLimit));
        TRequest request(path, method, message, n);
        status = verb->run(_noun, request, response);
    }
    if (logged)
        LOG4CXX_DEBUG(_logger, "Command " << TLogText::loggable(path) << " (" << method << ") Complete " << status);
    return status;
}

// ---- CommandListener

TIfCommand::CommandListener::CommandListener(TIfCommand& owner)
    : TTransportRx::Listener(owner.getServerName()), _owner(owner), _root(new Node("root"))
{
    _root->setLogger(logger());
}

bool TIfCommand::CommandListener::accept(TCommandMsgBase& message)
{
    // A message with a TRes is a response and is left to other listeners on the same receiver.
    return message.count("/TMsg/TReq") > 0 && message.count("/TMsg/TRes") == 0;
}

TIfCommand::Node* TIfCommand::CommandListener::findNode(const std::string& path, bool create)
{
    TASSERT(logger(), _root);
    return _root->find(splitPath(path), 0, create);
}

void TIfCommand::CommandListener::onMessage(TCommandMsgBase& message)
{
    const int count = message.getNumElements();
    std::unique_ptr<TResponse> response(new TResponse(StatusSuccess, &message));
    // Read without the assertions of getType/getMethod: the message came
    // from outside.
    const std::string base = message.findType();
    // Without a base path the elements are looked up from the root. An unknown base leaves this
    // null, and each element is then answered as not found.
    Node* baseNode = _root.get();
    if (!base.empty())
        baseNode = findNode(base, false);

    for (int i = 0; i < count; ++i) {
        const std::string type = message.getElementType(i);
        Node* node = nullptr;
        std::string path;
        std::string method;
        // An element without a path of its own, or one that repeats the base, runs on the base
        // node with the message's method. Otherwise base "/Session/5" and element "Contacts" give
        // "/Session/5/Contacts" with the element's method.
        if (type.empty() || type == base || (baseNode && type == baseNode->getName())) {
            node = baseNode;
            path = base;
            method = message.findMethod();
        } else {
            node = baseNode ? baseNode->findPath(type) : nullptr;
            path = base.empty() ? type : base + "/" + type;
            method = message.getElementMethod(i);
        }
        if (method.empty())
            method = "POST";

        int status;
        if (path.empty()) {
            LOG4CXX_WARN(logger(), "request element " << i << " names no command");
            status = StatusBadRequest;
        } else {
            status = dispatch(node, path, method, message, *response, i);
        }
        // Ends without sending anything, so the results of elements already run are dropped as
        // well.
        if (status == StatusRequestTimeout)
            return;
        // The status needs an element to go to, even if the verb wrote none.
        response->ensureCurrentElement();
        response->setStatus(status, i);
        response->nextElement();
    }

    // The verbs have run by now; only the answer is left out.
    if (message.isAsync() && !_owner.answersAsync(message))
        return;
    if (count > 1)
        for (int i = 0; i < count; ++i)
            response->setElementType(message.getElementType(i), i);
    // The name is sent back so that a filtering client can recognise its own responses.
    if (message.exists("/TMsg/Client"))
        response->setClientInfo(message.getClientInfo());
    _owner.sendResponse(message, std::move(response));
}

int TIfCommand::CommandListener::dispatch(Node* node, const std::string& path,
                                          const std::string& method, TCommandMsgBase& message,
                                          TResponse& response, int n)
{
    // "path" takes the place of the method in the log line, which tells a missing node from a
    // missing verb.
    if (!node)
        return notFound("path", path, response);
    const int status = node->execute(path, method, message, n, response);
    // A verb that returns StatusNotFound itself is treated in the same way as a missing one.
    return status == StatusNotFound ? notFound(method, path, response) : status;
}

int TIfCommand::CommandListener::notFound(const std::string& method, const std::string& path,
                                          TResponse& response)
{
    if (_owner.getNotFoundMode() == 0) {
        LOG4CXX_WARN(logger(), "could not find command " << method << " for URL " << TLogText::loggable(path));
        TSerialXML::String version("ZorbelVersion");
        version = TVersion().toString();
        response.setBody(version);
    } else {
        // Anyone who reaches the port can ask for any path: no FATAL, and
        // a flood costs a line a period.
        _unknownPaths.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_WARN(logger(), "could not find command " << method << " for URL " << TLogText::loggable(path)
                                   << since);
        });
    }
    return StatusNotFound;
}
