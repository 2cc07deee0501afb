/*
 * Sets up and ends the command tree, registers verbs, nouns and nodes in it, splits paths and runs
 * a verb between its observers. OnInitialize makes the listener, adds it to the receiver and then
 * calls registerCommands; the add methods assert that the listener exists, so they cannot be used
 * before that. They find or create the node of a path and hand it what they were given.
 */
#include "command/tifcommand.h"

#include "command/tcommandstatus.h"
#include "command/trequest.h"
#include "log/tassert.h"

// ---- TIfCommand

TIfCommand::TIfCommand(const std::string& name, TTransportRx* receiver, TTransportTx* sender,
                       int notFoundMode)
    : TXMLInterface(name, receiver, sender), _notFoundMode(notFoundMode)
{
}

TIfCommand::~TIfCommand()
{
    // The server thread delivers into the listener: end it first.
    if (getServer())
        getServer()->stop();
    // The receiver outlives this object and would otherwise keep a pointer to a destroyed
    // listener.
    if (_listener && getReceiveTransport())
        getReceiveTransport()->removeListener(_listener.get());
}

bool TIfCommand::OnInitialize()
{
    if (!TXMLInterface::OnInitialize())
        return false;
    // Without a server there is nothing to receive commands: this succeeds, but no listener is
    // made and registerCommands is not called.
    if (!getServer())
        return true;
    _listener.reset(new CommandListener(*this));
    if (getReceiveTransport())
        getReceiveTransport()->addListener(_listener.get());
    registerCommands();
    return true;
}

void TIfCommand::addVerb(const std::string& path, Verb* verb, Observer* observer)
{
    // Owned from the first line, so the verb is freed if a later step throws.
    std::unique_ptr<Verb> owned(verb);
    if (observer)
        verb->addObserver(observer);
    TASSERT(logger(), _listener);
    Node* pNode = _listener->findNode(path, true);
    TASSERT(logger(), pNode);
    verb->setLogger(logger());
    pNode->addVerb(owned.release());
}

void TIfCommand::addVerb(const std::string& path, std::unique_ptr<Verb> verb, std::unique_ptr<Observer> observer)
{
    if (observer)
        verb->addObserver(std::move(observer));
    // The verb already has its observer, so the other overload is called without one.
    addVerb(path, verb.release());
}

TIfCommand::Node* TIfCommand::nounNode(const std::string& path)
{
    TASSERT(logger(), _listener);
    Node* node = _listener->findNode(path, true);
    TASSERT(logger(), node);
    // A node holds one noun; registering a second for the same path fails here.
    Noun* _noun = node->getNoun();
    TASSERT(logger(), ! _noun);
    return node;
}

void TIfCommand::addNoun(const std::string& path, Noun* noun)
{
    nounNode(path)->setNoun(noun);
}

void TIfCommand::addNoun(const std::string& path, std::unique_ptr<Noun> noun)
{
    nounNode(path)->setNoun(std::move(noun));
}

void TIfCommand::addNode(const std::string& path, Node* node)
{
    std::unique_ptr<Node> owned(node);
    TASSERT(logger(), _listener);
    std::string parent = path;
    const std::string::size_type slash = parent.find_last_of('/');
    parent = slash == std::string::npos ? std::string() : parent.substr(0, slash);
    Node* parentNode = _listener->findNode(parent, true);
    TASSERT(logger(), parentNode);
    node->setLogger(logger());
    parentNode->addChild(owned.release());
}

void TIfCommand::sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response)
{
    TTransportTx* sender = getTransmitTransport();
    if (!sender)
        return;
    if (!sender->isOpen())
        sender->open();
    sender->send(std::move(response));
    // Closed after each response, even if the sender was open before.
    sender->close();
}

// ---- CommandPath, Observer, Verb

void TIfCommand::CommandPath::set(const std::string& path)
{
    _path = path;
    _segments.clear();
    std::string::size_type start = 0;
    // "/a/b" gives "", "a" and "b"; an empty path gives one empty segment.
    while (true) {
        const std::string::size_type slash = path.find('/', start);
        _segments.push_back(path.substr(start, slash == std::string::npos ? std::string::npos
                                                                          : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
}

std::string TIfCommand::CommandPath::getValue(const std::string& name) const
{
    // In "/Session/5/Contacts" the value of "Session" is "5". The first match decides, and a name
    // that is absent or last gives "Error".
    for (std::size_t i = 0; i < _segments.size(); ++i)
        if (_segments[i] == name)
            return i + 1 < _segments.size() ? _segments[i + 1] : std::string("Error");
    return "Error";
}

int TIfCommand::Observer::before(Noun*, const std::string&, TRequest&, TResponse&)
{
    return StatusSuccess;
}

void TIfCommand::Observer::after(Noun*, const std::string&, TRequest&, TResponse&)
{
}

int TIfCommand::Verb::run(Noun* noun, TRequest& request, TResponse& response)
{
    // The first observer that fails ends the run with its status: the verb is skipped, and no
    // observer gets its after call, not even those that had agreed.
    for (Observer* observer : _observers) {
        const int status = observer->before(noun, _method, request, response);
        if (status != StatusSuccess)
            return status;
    }
    const int status = execute(noun, request, response);
    if (status != StatusSuccess)
        return status;
    for (Observer* observer : _observers)
        observer->after(noun, _method, request, response);
    return StatusSuccess;
}
