#include "uisvr/tsvrruntimeui.h"

#include "base/tuitimestamp.h"
#include "command/tcommandstatus.h"
#include "common/tversion.h"
#include "core/tlogger.h"
#include "core/truntimeroot.h"
#include "xml/tloginxml.h"
#include "xml/txmldoc.h"
#include "xml/tzorbeltokenfield.h"

#include <set>

namespace {
struct Route
{
    const char* path;
    const char* method;
    const char* verb;
    // "": no noun; "S": session noun; "P": plain; anything else: id noun of that key.
    const char* noun;
    bool logged;
};

// The routes whose verbs come with later parts, in the table's order.
const Route kSessionRoutes[] = {
    {"/Session/*/JSONPing", "POST", "JSONPing", "S", false},
    {"/Session/*/SearchContacts", "POST", "SearchContactsPost", "S", true},
    {"/Session/*/Progress", "GET", "GetStateProgress", "S", true},
    {"/Session/*/DownloadProgress", "GET", "GetStateProgress", "S", true},
    {"/Session/*/Signoff", "POST", "SignOffPost", "S", true},
    {"/Session/*/SecuredPageUrl", "GET", "GetSecureUrl", "S", true},
    {"/Session/*/Grouping", "POST", "EditGroup", "S", true},
    {"/Session/*/Groups", "POST", "NewGroupsPost", "S", true},
    {"/Session/*/Groups/ALL/DelGroupMember", "POST", "DeleteContactFromAllGroups", "Groups", true},
    {"/Session/*/Groups/*/Group", "POST", "EditGroup", "Groups", true},
    {"/Session/*/Groups/*/Group", "DELETE", "DeleteGroupPost", "Groups", true},
    {"/Session/*/Groups/*/AddGroupMember", "POST", "AddContactToGroup", "Groups", true},
    {"/Session/*/Groups/*/DelGroupMember", "POST", "DeleteContactFromGroup", "Groups", true},
    {"/Session/*/GetGroups", "POST", "GetGroups", "S", true},
    {"/Session/*/UICommand", "POST", "UICommandPost", "S", true},
    {"/Session/*/InitMeeting", "POST", "InitMeetingPost", "S", true},
    {"/Session/*/Profile", "GET", "TGetXML", "S", true},
    {"/Session/*/Profile", "POST", "ProfilePut", "S", true},
    {"/Session/*/Account", "GET", "", "A", true},
    {"/Session/*/Contacts", "POST", "AddContactsPost", "S", true},
    {"/Session/*/Contacts", "GET", "TGetXML", "S", true},
    {"/Session/*/Contacts/Ping", "POST", "PingPost", "S", false},
    {"/Session/*/Contacts/*/Discover", "POST", "DiscoverContact", "Contacts", true},
    {"/Session/*/Contacts/*", "GET", "JSONGet<TContact>", "Contacts", true},
    {"/Session/*/InitContact", "POST", "InitContactWindowPost", "S", true},
    {"/Session/*/GetSpaces", "POST", "SearchSpacePost", "S", true},
    {"/Session/*/Spaces", "GET", "TGetXML", "S", true},
    {"/Session/*/Spaces", "POST", "AddSpacePost", "S", true},
    {"/Session/*/Spaces/Ping", "POST", "PingPost", "S", false},
    {"/Session/*/Spaces/*", "GET", "TGetXML", "Spaces", true},
    {"/Session/*/Spaces/*", "DELETE", "TDeleteXML", "Spaces", true},
    {"/Session/*/BuddyStatus", "POST", "GetBuddyStatusVerb", "S", true},
    {"/Session/*/ZorbelStatus/*/StatusEntry/LocalAccess", "POST", "SetLocalAccess", "ZorbelStatus", true},
    {"/Session/*/OutgoingRequests", "POST", "RequestAddUpdate", "S", true},
    {"/Session/*/OutgoingRequests", "GET", "JSONGet<TOutgoingRequestList>", "S", true},
    {"/Session/*/OutgoingRequests/Ping", "POST", "PingPost", "S", false},
    {"/Session/*/OutgoingRequests/*/Request", "GET", "JSONGet<TAccessRequest>", "OutgoingRequests", true},
    {"/Session/*/OutgoingRequests/*/Request", "POST", "RequestAddUpdate", "OutgoingRequests", true},
    {"/Session/*/OutgoingRequests/*/Request", "DELETE", "RequestDelete", "OutgoingRequests", true},
    {"/Session/*/IncomingRequests", "GET", "JSONGet<TIncomingRequestList>", "S", true},
    {"/Session/*/IncomingRequests/Ping", "POST", "PingPost", "S", false},
    {"/Session/*/IncomingRequests/*/Request", "GET", "JSONGet<TAccessRequest>", "IncomingRequests", true},
    {"/Session/*/IncomingRequests/*/Request/AccessResponse", "POST", "ResponsePut", "IncomingRequests", true},
    {"/Session/*/Events", "GET", "GetEvents", "S", true},
    {"/Session/*/CalendarEvents", "POST", "GetCalendarEvents", "S", true},
    {"/Session/*/CalendarEvents/Ping", "POST", "PingPost", "S", false},
    {"/Session/*/CheckValidation", "POST", "CheckValidationCmd", "S", true},
    {"/Session/*/RuntimeState/Ping", "GET", "GetRuntimeStateCmd", "S", false},
    {"/Session/*/UpgradeInfo", "GET", "GetUpgradeInfo", "S", true},
    {"/Session/*/UpgradeChoice", "POST", "UpgradeChoicePost", "S", true},
    {"/Session/*/Options", "POST", "ZorbelSetOptions", "S", true},
    {"/Session/*/Options", "GET", "ZorbelGetOptions", "S", true},
    {"/Session/*/SetPrimaryEmail", "POST", "SetContactPrimaryEmail", "S", true},
    {"/Session/*/History", "POST", "GetHistory", "S", true},
    {"/Session/*/History/DelEntry", "POST", "DeleteHistory", "S", true},
    {"/Session/*/History/DelAll", "POST", "DeleteAllHistory", "S", true},
    {"/Session/*/History/AckAll", "POST", "AckAllHistory", "S", true},
    {"/Session/*/History/AckEntry", "POST", "AckHistory", "S", true},
    {"/Session/*/History/Ping", "POST", "PingPost", "S", false},
    {"/Session/*/HttpPassThrough", "POST", "HttpPassThrough", "S", true},
    {"/Session/*/AddToLog", "POST", "AddToLog", "S", true},
    {"/Session/*/GetMappedValues", "POST", "GetMappedValues", "S", true},
    {"/Session/*/SetMappedValues", "POST", "SetMappedValues", "S", true},
    {"/Session/*/CalendarAppCommand", "POST", "CalendarAppCommand", "S", true},
};

// The account record without its password.
class AccountStore : public TXMLStorage
{
public:
    explicit AccountStore(const std::shared_ptr<TXMLStorage>& store)
        : TXMLStorage(store ? store->getName() : std::string()), _store(store) {}
    bool read(TXMLDoc& message) override
    {
        if (!_store || !_store->read(message))
            return false;
        if (message.exists("/AccountSettings/Account/Pwd"))
            message.setValue("/AccountSettings/Account/Pwd", "");
        return true;
    }
    bool write(TXMLDoc&) override { return false; }
    bool exists() override { return _store && _store->exists(); }
    void remove() override {}
    bool isRowBacked() const override { return false; }

private:
    std::shared_ptr<TXMLStorage> _store;
};
}

TSvrRuntimeUI::TSvrRuntimeUI()
    : TSvrRuntimeUI(TSvrRuntimeUITransports{std::unique_ptr<TTransportRx>(createRxTransport(IF_SERVER)),
                                            std::unique_ptr<TTransportTx>(createTxTransport(IF_SERVER))})
{
}

TSvrRuntimeUI::TSvrRuntimeUI(TSvrRuntimeUITransports transports)
    : TSvrRuntimeUITransports(std::move(transports)), TIfRuntimeUI("UI", ownedRx.get(), ownedTx.get())
{
    createServer();
}

TSvrRuntimeUI::TSvrRuntimeUI(TTransportRx* receiver, TTransportTx* sender)
    : TIfRuntimeUI("UI", receiver, sender)
{
    createServer();
}

TSvrRuntimeUI::~TSvrRuntimeUI()
{
    Stop();
    if (getServer())
        getServer()->stop();
}

std::string TSvrRuntimeUI::userOfSession(const std::string& sessionId)
{
    return TRuntimeRoot::instance().getSessionMgr().getUserId(sessionId);
}

void TSvrRuntimeUI::registerCommands()
{
    addVerb("/Login", new LoginPost());
    addVerb("/Logoff", new LogoffPost());
    addVerb("/Register", new PendingVerb("POST", "RegisterPost"));
    addVerb("/Signon", new PendingVerb("POST", "SignOnPost"));
    addVerb("/UploadLogs", new UploadLogsPost());
    addVerb("/Exit", new ExitPost());
    addVerb("/GetSession", new GetSessionGet());
    addVerb("/AddToLog", new PendingVerb("POST", "AddToLog"));
    const std::string files = "/TFile" + TVersion().getUiVersion() + "/...";
    addNoun(files, new Noun());
    addVerb(files, new TGetFile([] { return writeUITimestampScript(); }));
    addNode("/Session", new SessionNode());

    std::set<std::string> withNoun;
    for (const Route& route : kSessionRoutes) {
        const std::string path = route.path;
        const std::string kind = route.noun;
        if (withNoun.insert(path).second) {
            if (kind == "S")
                addNoun(path, new SessionNoun());
            else if (kind == "A")
                addNoun(path, new SessionNoun(std::make_shared<AccountSettingsFactory>(), "/AccountSettings/Account"));
            else
                addNoun(path, new UniqueIdNoun(kind));
        }
        if (kind == "A")
            addVerb(path, new TGetXML());
        else
            addVerb(path, new PendingVerb(route.method, route.verb, route.logged));
    }
    addVerb("/SpoofServer", new PendingVerb("POST", "SpoofServerPost"));
    addVerb("/ValidateConnected", new PendingVerb("POST", "ValidateP2PConnected"));
    addVerb("/SimNwConn", new PendingVerb("POST", "SimulateNwConnectionPost"));
}

TIfCommand::Node* TSvrRuntimeUI::SessionNode::find(const std::vector<std::string>& segments, std::size_t position,
                                                   bool create)
{
    if (create)
        return Node::find(segments, position, create);
    if (position < segments.size() && segments[position].empty())
        ++position;
    if (position >= segments.size())
        return nullptr;
    const std::string& session = segments[position];
    if (TRuntimeRoot::instance().getSessionMgr().isValidSession(session))
        return Node::find(segments, position, create);
    LOG4CXX_WARN(getLogger("UI.SVR"), "invalid session " << session);
    return nullptr;
}

std::shared_ptr<TXMLStorage> TSvrRuntimeUI::AccountSettingsFactory::create(XMLNoun& noun)
{
    auto* session = dynamic_cast<SessionNoun*>(&noun);
    const std::string userId = session ? session->getUserId() : std::string();
    if (userId.empty())
        return std::make_shared<AccountStore>(nullptr);
    return std::make_shared<AccountStore>(TRuntimeRoot::instance().getAccountMgr().findUserStore(userId));
}

int TSvrRuntimeUI::PendingVerb::execute(Noun*, TRequest& request, TResponse&)
{
    LOG4CXX_WARN(logger(), _name << " is not available yet: " << request.findType());
    return StatusFail;
}

int TSvrRuntimeUI::LoginPost::execute(Noun*, TRequest& request, TResponse& response)
{
    TLoginXML login;
    request.getBody(&login, 0);
    std::string session;
    const int status = TRuntimeRoot::instance().getSessionMgr().login(login.email.get(), login.pwd.get(), session);
    if (status != StatusSuccess)
        return status;
    TZorbelTokenField token;
    token = session;
    response.setBody(token);
    return StatusSuccess;
}

int TSvrRuntimeUI::LogoffPost::execute(Noun*, TRequest&, TResponse&)
{
    TRuntimeRoot::instance().getSessionMgr().logoff();
    return StatusSuccess;
}

int TSvrRuntimeUI::GetSessionGet::execute(Noun*, TRequest&, TResponse& response)
{
    TZorbelTokenField token;
    token = TRuntimeRoot::instance().getSessionMgr().getNewestSessionId();
    response.setBody(token);
    return StatusSuccess;
}

int TSvrRuntimeUI::UploadLogsPost::execute(Noun*, TRequest&, TResponse&)
{
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    TAccountMgr::UserHandle user;
    // No stored account: nothing to name the upload after.
    if (!accounts.findUser(accounts.getDefaultUserId(), user))
        return StatusFail;
    TLogger::instance().uploadLogs(user->getEmail());
    return StatusSuccess;
}

int TSvrRuntimeUI::ExitPost::execute(Noun*, TRequest&, TResponse&)
{
    TRuntimeRoot::instance().shutdownAddinLink();
    TRuntimeRoot::instance().requestExit();
    return StatusSuccess;
}
