#pragma once
#include "command/trequest.h"
#include "command/tresponse.h"
#include "command/txmlinterface.h"

#include <memory>
#include <string>

// A command server: its receiving transport hands every request to a
// command listener, which walks a tree of nodes along the request's path,
// runs the verb of its method against the node's noun and sends one merged
// response. Subclasses fill the tree in registerCommands.
class TIfCommand : public TXMLInterface
{
public:
    class CommandPath;
    class Noun;
    class XMLNoun;
    class Verb;
    class Observer;
    class Node;
    class CommandListener;
    class Client;
    class TGetXML;
    class TSetXML;
    class TAddXML;
    class TDeleteXML;
    class TGetFile;

    // notFoundMode 0: unknown commands are logged at WARN and answered with
    // the client version; 1: no body, logged at WARN at most once a period
    // with the count since the last line. The transports are not
    // owned and outlive the tree: its end takes its listener off the receiver.
    TIfCommand(const std::string& name, TTransportRx* receiver, TTransportTx* sender,
               int notFoundMode);
    ~TIfCommand() override;

    // path: "/Session/*/Contacts"; "*" matches one segment, "..." the rest.
    // The tree owns verb and node from now on; a raw observer or noun stays
    // its caller's and must outlive the tree.
    void addVerb(const std::string& path, Verb* verb, Observer* observer = nullptr);
    void addNoun(const std::string& path, Noun* noun);
    void addNode(const std::string& path, Node* node);
    // The tree owns all it is given here.
    void addVerb(const std::string& path, std::unique_ptr<Verb> verb, std::unique_ptr<Observer> observer);
    void addNoun(const std::string& path, std::unique_ptr<Noun> noun);

    int getNotFoundMode() const { return _notFoundMode; }
    CommandListener* getCommandListener() const { return _listener.get(); }

    // Sends the response through the transmit transport, which takes it.
    virtual void sendResponse(TCommandMsgBase& request, std::unique_ptr<TResponse> response);
    // Whether a request marked "Async" is answered all the same; none is.
    virtual bool answersAsync(TCommandMsgBase&) { return false; }

protected:
    bool OnInitialize() override;
    virtual void registerCommands() {}

private:
    // The node of path, made when missing; asserts it has no noun yet.
    Node* nounNode(const std::string& path);

    const int _notFoundMode;
    std::unique_ptr<CommandListener> _listener;
};

#include "command/tifcommandtree.h"
#include "command/tifcommandverbs.h"
#include "command/tifcommandclient.h"
