#pragma once
#include "core/tsessionnode.h"
#include "uisvr/tifruntimeui.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The transports the server owns, made before it and gone after it.
using TSvrRuntimeUITransports = TXMLInterfaceTransports;

// The browser interface server "UI": every page request arrives as an
// envelope whose "Type" is the URL and whose "Method" the HTTP method, and
// is routed through the route table to a verb. Paths under "/Session/" need
// an open session. Each family of verbs enters its verbs, storage factories
// and observers in the catalogue; a route whose verb is in no family
// answers 500.
class TSvrRuntimeUI : private TSvrRuntimeUITransports, public TIfRuntimeUI
{
public:
    struct Route;
    class Catalog;
    class SessionNode;
    class SessionNoun;
    class UniqueIdNoun;
    class PendingVerb;

    // Storage factories.
    class ProfileFactory;
    class AccountSettingsFactory;
    class ContactsFactory;
    class ContactFactory;
    class AccessRequestsFactory;
    class AccessRequestFactory;
    class SpacesFactory;
    class SpaceFactory;

    // Observers.
    class GroupMemberObserver;
    class IncomingRequestGetObserver;
    class SpaceObserver;
    class SendP2PMsg;

    // Sign-in and account.
    class LoginPost;
    class LogoffPost;
    class RegisterPost;
    class SignOnPost;
    class UploadLogsPost;
    class ExitPost;
    class GetSessionGet;
    class SignOffPost;
    // Page commands.
    class GetSecureUrl;
    class UICommandPost;
    class InitMeetingPost;
    class GetBuddyStatusVerb;
    // Outgoing access requests.
    class RequestAddUpdate;
    class RequestDelete;
    // Groups.
    class GroupAddEditVerb;
    class EditGroup;
    class NewGroupsPost;
    class DeleteContactFromAllGroups;
    class DeleteGroupPost;
    class AddContactToGroup;
    class DeleteContactFromGroup;
    class GetGroups;
    // Contact search.
    class SearchContactsPost;
    // Upgrade and progress.
    class GetStateProgress;
    class CalendarReadGet;
    class GetUpgradeInfo;
    class UpgradeChoicePost;
    // Options.
    class ZorbelSetOptions;
    class ZorbelGetOptions;
    class SetContactPrimaryEmail;
    // Pass-through and page services.
    class HttpPassThrough;
    class AddToLog;
    class PageSettingsGet;
    class GetMappedValues;
    class SetMappedValues;
    class CalendarAppCommand;
    // History.
    class GetHistory;
    class DeleteHistory;
    class DeleteAllHistory;
    class AckAllHistory;
    class AckHistory;
    // Events, local access, profile, discovery and access responses.
    class GetEvents;
    class SetLocalAccess;
    class ProfilePut;
    class DiscoverContact;
    class InitContactWindowPost;
    class ResponsePut;
    // Validation and runtime state.
    class CheckValidationCmd;
    class GetRuntimeStateCmd;
    class MissingSettingsGet;
    class ServiceStateGet;
    // Change polling and generic JSON reads.
    class JSONPing;
    class PingPost;
    template <class T>
    class JSONGet;
    template <class T>
    class JSONSearchResult;
    // Contacts and calendar events.
    class AddContactsPost;
    class GetCalendarEvents;
    // Spaces.
    class SearchSpacePost;
    class AddSpacePost;
    // Test and diagnostic routes.
    class SpoofServerPost;
    class ValidateP2PConnected;
    class SimulateNwConnectionPost;

    // Transports made by the UI interface's factory for the server side.
    TSvrRuntimeUI();
    // Given transports (tests); not owned.
    TSvrRuntimeUI(TTransportRx* receiver, TTransportTx* sender);
    ~TSvrRuntimeUI() override;

    // "http://127.0.0.1:<port>" while the server listens over HTTP, else "".
    std::string listeningOrigin() const;

    // The session's user, "" when the session is not open.
    static std::string userOfSession(const std::string& sessionId);
    // Every route in the order the tree is built.
    static const std::vector<Route>& routes();

protected:
    void registerCommands() override;

private:
    explicit TSvrRuntimeUI(TSvrRuntimeUITransports transports);
    // The families, one file each.
    static void addSigninVerbs(Catalog& catalog);
    static void addPageCommandVerbs(Catalog& catalog);
    static void addOutgoingRequestVerbs(Catalog& catalog);
    static void addGroupVerbs(Catalog& catalog);
    static void addContactSearchVerbs(Catalog& catalog);
    static void addUpgradeVerbs(Catalog& catalog);
    static void addOptionsVerbs(Catalog& catalog);
    static void addPassThroughVerbs(Catalog& catalog);
    static void addPageServiceVerbs(Catalog& catalog);
    static void addHistoryVerbs(Catalog& catalog);
    static void addAccessResponseVerbs(Catalog& catalog);
    static void addValidationVerbs(Catalog& catalog);
    static void addChangePollingVerbs(Catalog& catalog);
    static void addChangeListVerbs(Catalog& catalog);
    static void addContactVerbs(Catalog& catalog);
    static void addSpaceVerbs(Catalog& catalog);
    static void addTestVerbs(Catalog& catalog);
};

// One row of the route table.
struct TSvrRuntimeUI::Route
{
    std::string path;
    std::string method;
    // The verb's class name, the catalogue's key.
    std::string verb;
    // "": no noun; "P": plain; "S": session noun; anything else: id noun of that key.
    std::string noun;
    std::string documentPath;
    // The storage factory's class name, "" for none, and its kind.
    std::string factory;
    int factoryKind;
    // The observer's class name, "" for none.
    std::string observer;
    bool logged;
    // The three texts of a ping verb: table, item name, filter condition.
    std::string pingTable;
    std::string pingItem;
    std::string pingFilter;
};

// Makers of verbs, storage factories and observers by class name.
class TSvrRuntimeUI::Catalog
{
public:
    using VerbMaker = std::function<std::unique_ptr<TIfCommand::Verb>(const Route&)>;
    using FactoryMaker = std::function<std::shared_ptr<TIfCommand::XMLNoun::StorageFactory>(const Route&)>;
    using ObserverMaker = std::function<std::unique_ptr<TIfCommand::Observer>(const Route&)>;

    void addVerb(const std::string& name, VerbMaker maker) { _verbs[name] = std::move(maker); }
    void addFactory(const std::string& name, FactoryMaker maker) { _factories[name] = std::move(maker); }
    void addObserver(const std::string& name, ObserverMaker maker) { _observers[name] = std::move(maker); }
    // The routes of that verb are left out of the tree: they answer 404.
    void omitVerb(const std::string& name) { _omitted.insert(name); }
    bool isOmitted(const std::string& name) const { return _omitted.count(name) != 0; }

    // Null when the class is not in the catalogue.
    std::unique_ptr<TIfCommand::Verb> makeVerb(const Route& route) const;
    std::shared_ptr<TIfCommand::XMLNoun::StorageFactory> makeFactory(const Route& route) const;
    std::unique_ptr<TIfCommand::Observer> makeObserver(const Route& route) const;

private:
    std::map<std::string, VerbMaker> _verbs;
    std::map<std::string, FactoryMaker> _factories;
    std::map<std::string, ObserverMaker> _observers;
    std::set<std::string> _omitted;
};

// Checks the session id after "Session" before anything below it is found.
class TSvrRuntimeUI::SessionNode : public TSessionNode
{
public:
    SessionNode();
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
    // Whether text can be an item id: 1 to 256 printable characters, none of
    // them a blank, a quote or a backslash. Ids are checked before any
    // store is asked for them.
    static bool isValidId(const std::string& text);

private:
    std::string _idKey;
};

// A route whose verb is not in the catalogue: 500, logged.
class TSvrRuntimeUI::PendingVerb : public TIfCommand::Verb
{
public:
    PendingVerb(const std::string& method, const std::string& name, bool logged = true)
        : Verb(method, logged), _name(name) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

private:
    std::string _name;
};
