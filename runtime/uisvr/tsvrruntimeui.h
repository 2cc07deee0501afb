#pragma once
#include "uisvr/tifruntimeui.h"

#include <memory>
#include <string>

// The browser interface server "UI": every page request arrives as an
// envelope whose "Type" is the URL and whose "Method" the HTTP method, and
// is routed through the route table to a verb. Paths under "/Session/" need
// an open session. Verbs that later parts of the runtime bring answer 500
// until then.
// The transports the server owns, made before it and gone after it.
struct TSvrRuntimeUITransports
{
    std::unique_ptr<TTransportRx> ownedRx;
    std::unique_ptr<TTransportTx> ownedTx;
};

class TSvrRuntimeUI : private TSvrRuntimeUITransports, public TIfRuntimeUI
{
public:
    class SessionNode;
    class SessionNoun;
    class UniqueIdNoun;
    class AccountSettingsFactory;
    class PendingVerb;
    class LoginPost;
    class LogoffPost;
    class GetSessionGet;
    class UploadLogsPost;
    class ExitPost;

    // Transports made by the UI interface's factory for the server side.
    TSvrRuntimeUI();
    // Given transports (tests); not owned.
    TSvrRuntimeUI(TTransportRx* receiver, TTransportTx* sender);
    ~TSvrRuntimeUI() override;

    // The session's user, "" when the session is not open.
    static std::string userOfSession(const std::string& sessionId);

protected:
    void registerCommands() override;

private:
    explicit TSvrRuntimeUI(TSvrRuntimeUITransports transports);
};

// Checks the session id after "Session" before anything below it is found.
class TSvrRuntimeUI::SessionNode : public TIfCommand::Node
{
public:
    SessionNode() : Node("Session") {}
    Node* find(const std::vector<std::string>& segments, std::size_t position, bool create) override;
};

class TSvrRuntimeUI::SessionNoun : public TIfCommand::XMLNoun
{
public:
    explicit SessionNoun(const std::shared_ptr<StorageFactory>& factory = nullptr,
                         const std::string& documentPath = "/")
        : XMLNoun(factory, documentPath, "/TMsg/TReq") {}
    std::string getSessionId() const { return getPath().getValue("Session"); }
    std::string getUserId() const { return userOfSession(getSessionId()); }
};

class TSvrRuntimeUI::UniqueIdNoun : public TSvrRuntimeUI::SessionNoun
{
public:
    UniqueIdNoun(const std::string& idKey, const std::shared_ptr<StorageFactory>& factory = nullptr)
        : SessionNoun(factory, "/"), _idKey(idKey) {}
    std::string getUniqueId() const { return getPath().getValue(_idKey); }

private:
    std::string _idKey;
};

// The account settings of the session's user, read only and without the
// password.
class TSvrRuntimeUI::AccountSettingsFactory : public TIfCommand::XMLNoun::StorageFactory
{
public:
    std::shared_ptr<TXMLStorage> create(XMLNoun& noun) override;
};

// A route whose verb is not built yet: 500, logged.
class TSvrRuntimeUI::PendingVerb : public TIfCommand::Verb
{
public:
    PendingVerb(const std::string& method, const std::string& name, bool logged = true)
        : Verb(method, logged), _name(name) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

private:
    std::string _name;
};

class TSvrRuntimeUI::LoginPost : public TIfCommand::Verb
{
public:
    LoginPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::LogoffPost : public TIfCommand::Verb
{
public:
    LogoffPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::GetSessionGet : public TIfCommand::Verb
{
public:
    GetSessionGet() : Verb("GET", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::UploadLogsPost : public TIfCommand::Verb
{
public:
    UploadLogsPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::ExitPost : public TIfCommand::Verb
{
public:
    ExitPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
