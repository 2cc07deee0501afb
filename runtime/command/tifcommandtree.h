#pragma once
// The tree of TIfCommand; included by tifcommand.h.
#include "base/tlock.h"
#include "base/tthrottledline.h"

#include <vector>

// A command's path and its segments split at "/".
class TIfCommand::CommandPath
{
public:
    CommandPath() = default;
    explicit CommandPath(const std::string& path) { set(path); }
    void set(const std::string& path);
    const std::string& str() const { return _path; }
    const std::vector<std::string>& segments() const { return _segments; }
    // The segment after the first one equal to name; "Error" when there is none.
    std::string getValue(const std::string& name) const;

private:
    std::string _path;
    std::vector<std::string> _segments;
};

// What a node's verbs work on; told the full path of each command.
class TIfCommand::Noun
{
public:
    virtual ~Noun() = default;
    void setPath(const std::string& path) { _path.set(path); }
    const CommandPath& getPath() const { return _path; }

private:
    CommandPath _path;
};

// Runs before and after a verb; a "before" other than 200 stops the verb.
class TIfCommand::Observer
{
public:
    virtual ~Observer() = default;
    virtual int before(Noun* noun, const std::string& method, TRequest& request, TResponse& response);
    virtual void after(Noun* noun, const std::string& method, TRequest& request, TResponse& response);
};

class TIfCommand::Verb
{
public:
    Verb(const std::string& method, bool logged) : _method(method), _logged(logged) {}
    virtual ~Verb() = default;
    // Writes the answer into the response's current element and returns a
    // status; 408: nothing is to be sent for this message.
    virtual int execute(Noun* noun, TRequest& request, TResponse& response) = 0;
    // The observers' before, execute, then the observers' after.
    int run(Noun* noun, TRequest& request, TResponse& response);

    // Not owned: outlives the verb.
    void addObserver(Observer* observer) { _observers.push_back(observer); }
    void addObserver(std::unique_ptr<Observer> observer)
    {
        _observers.push_back(observer.get());
        _ownedObservers.push_back(std::move(observer));
    }
    const std::string& getMethod() const { return _method; }
    bool isLogged() const { return _logged; }
    void setLogger(const TLoggerPtr& logger) { _logger = logger; }

protected:
    const TLoggerPtr& logger() const { return _logger; }

private:
    std::string _method;
    bool _logged;
    TLoggerPtr _logger;
    std::vector<Observer*> _observers;
    std::vector<std::unique_ptr<Observer>> _ownedObservers;
};

// One path segment of the tree. Owns its children and verbs, and its noun
// when handed over by unique_ptr; a raw noun outlives the node.
class TIfCommand::Node
{
public:
    explicit Node(const std::string& name);
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Walks the children in registration order from segment position on:
    // the first child named like the segment or "*" decides (no
    // backtracking), a "..." child takes all the rest. With create, a
    // missing child is made.
    virtual Node* find(const std::vector<std::string>& segments, std::size_t position, bool create);
    Node* findPath(const std::string& relativePath);
    Verb* findVerb(const std::string& method);
    // Runs the verb of the method under the node's lock; 404 without one.
    int execute(const std::string& path, const std::string& method, TCommandMsgBase& message,
                int n, TResponse& response);

    const std::string& getName() const { return _name; }
    Noun* getNoun() const { return _noun; }
    void setNoun(Noun* noun) { _noun = noun; }
    void setNoun(std::unique_ptr<Noun> noun)
    {
        _noun = noun.get();
        _ownedNoun = std::move(noun);
    }
    void addVerb(Verb* verb) { _verbs.emplace_back(verb); }
    void addChild(Node* node) { _children.emplace_back(node); }
    void setLogger(const TLoggerPtr& logger) { _logger = logger; }

private:
    std::string _name;
    Noun* _noun = nullptr;
    std::unique_ptr<Noun> _ownedNoun;
    std::vector<std::unique_ptr<Verb>> _verbs;
    std::vector<std::unique_ptr<Node>> _children;
    TLoggerPtr _logger;
    TLock _lock;
};

// Dispatches every request that reaches the server.
class TIfCommand::CommandListener : public TTransportRx::Listener
{
public:
    explicit CommandListener(TIfCommand& owner);

    bool accept(TCommandMsgBase& message) override;
    void onMessage(TCommandMsgBase& message) override;
    Node* findNode(const std::string& path, bool create);
    Node* getRoot() const { return _root.get(); }

private:
    int dispatch(Node* node, const std::string& path, const std::string& method,
                 TCommandMsgBase& message, TResponse& response, int n);
    int notFound(const std::string& method, const std::string& path, TResponse& response);

    TIfCommand& _owner;
    std::unique_ptr<Node> _root;
    // Mode 1's unknown paths: a request from outside the pages, or a page
    // gone astray, written once a period with a count; locks itself.
    TThrottledLine _unknownPaths{TTimings::HttpRefusalLogPeriod, {"request", "refused"}};
};
