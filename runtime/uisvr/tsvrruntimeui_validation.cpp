/*
 * Connects the generic read verbs to the session user's stored data, and answers what a page needs
 * to explain why the runtime is waiting. Each factory first turns the noun into a user id, and
 * where needed an item id, then opens the matching storage; an empty id ends in no storage, or for
 * the account settings in a wrapper around none. The verbs need a session user too, but the
 * missing settings and the service state they report belong to the whole process. The state verbs
 * work on the user's task state machine.
 */
#include "uisvr/tsvrruntimeui_validation.h"
#include "uisvr/tuiverbcontext.h"

#include "command/tcommandstatus.h"
#include "command/tresponse.h"
#include "common/truntimesettings.h"
#include "core/tlogger.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "log/tassert.h"
#include "tables/taccessrequesttable.h"
#include "tables/tcontacttable.h"
#include "transport/transporturl.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "webservice/tclizorbelserver.h"
#include "xml/tserialxml.h"
#include "xml/tstatefield.h"
#include "xml/txmldoc.h"

namespace {
// The account record without its password.
class AccountStore : public TXMLStorage
{
public:
    // Accepts a null store: the name is then "", read() and exists() give false, and callers need
    // no separate case for a missing account.
    explicit AccountStore(const std::shared_ptr<TXMLStorage>& store)
        : TXMLStorage(store ? store->getName() : std::string()), _store(store) {}
    bool read(TXMLDoc& message) override
    {
        if (!_store || !_store->read(message))
            return false;
        // Blanks the password in the document just read, not in the wrapped store. The element
        // itself stays in the reply, with an empty value.
        if (message.exists("/AccountSettings/Account/Pwd"))
            message.setValue("/AccountSettings/Account/Pwd", "");
        return true;
    }
    // Refusing here keeps a document with the blanked password from being written over the real
    // account record. remove() likewise leaves the record alone, but has no result to tell the
    // caller so.
    bool write(TXMLDoc&) override { return false; }
    bool exists() override { return _store && _store->exists(); }
    void remove() override {}
    bool isRowBacked() const override { return false; }

private:
    // Shared ownership keeps the wrapped store alive for as long as the noun uses this wrapper.
    std::shared_ptr<TXMLStorage> _store;
};

// One setting: its line in the settings file and its environment variable.
class SettingXML : public TSerialXML::Branch
{
public:
    // The parent may be left out so that a setting can be filled on its own and then copied into
    // the list.
    SettingXML(const char* tag, TSerialXML::Branch* parent = nullptr) : Branch(tag, parent) {}

    TSerialXML::String name{"Name", this};
    TSerialXML::String variable{"Variable", this};
};

// "MissingSettings": the settings file and the settings it and the
// environment leave empty: the service's addresses, the mail client to
// start and the server the logs go to (a setting of the environment only,
// without a name in the file).
class MissingSettingsXML : public TSerialXML::Branch
{
public:
    MissingSettingsXML() : Branch("MissingSettings", nullptr) {}

    TSerialXML::String file{"File", this};
    TSerialXML::List<SettingXML> settings{"Settings", "Setting", this};
};

// "ServiceState": "Network" Up or Down; "Address" the service's host and
// port; "Reached" Unknown (no request ended yet), Yes or No; when not,
// "Failure" (NoAnswer, Untrusted or Other) and libcurl's "Reason"; "Since"
// the end of the last request in milliseconds since 1970, "" while unknown.
class ServiceStateXML : public TSerialXML::Branch
{
public:
    ServiceStateXML() : Branch("ServiceState", nullptr) {}

    TSerialXML::String network{"Network", this};
    TSerialXML::String address{"Address", this};
    TSerialXML::String reached{"Reached", this};
    TSerialXML::String failure{"Failure", this};
    TSerialXML::String reason{"Reason", this};
    TSerialXML::String since{"Since", this};
};

const TLoggerPtr& logger()
{
    static TLoggerPtr instance = getLogger("UI.SVR");
    return instance;
}

// The session's user; "" when the session has none.
std::string userOf(TIfCommand::Noun& noun)
{
    // Yields the user id alone, without asking for the user's context. That is enough for the
    // account manager and the state machine lookup; code that opens the user's tables goes through
    // userWithTables instead.
    auto* sNoun = dynamic_cast<TSvrRuntimeUI::SessionNoun*>(&noun);
    TASSERT(logger(), sNoun);
    return sNoun ? sNoun->getUserId() : std::string();
}

// The session's user whose tables are declared (its context made), or "".
std::string userWithTables(TIfCommand::Noun& noun)
{
    return TUIVerbContext::sessionUser(&noun);
}

// The item id of an id noun, "" when it is none or no valid id.
std::string itemOf(TIfCommand::Noun& noun)
{
    auto* cNoun = dynamic_cast<TSvrRuntimeUI::UniqueIdNoun*>(&noun);
    TASSERT(logger(), cNoun);
    if (!cNoun)
        return std::string();
    const std::string id = cNoun->getUniqueId();
    // An invalid id becomes "", the same as a wrong noun, so the factories need one test before
    // the id reaches a table.
    return TSvrRuntimeUI::UniqueIdNoun::isValidId(id) ? id : std::string();
}
}

void TSvrRuntimeUI::addValidationVerbs(Catalog& catalog)
{
    catalog.addFactory("ProfileFactory", [](const Route&) { return std::make_shared<ProfileFactory>(); });
    catalog.addFactory("AccountSettingsFactory",
                       [](const Route&) { return std::make_shared<AccountSettingsFactory>(); });
    catalog.addFactory("ContactsFactory", [](const Route&) { return std::make_shared<ContactsFactory>(); });
    catalog.addFactory("ContactFactory", [](const Route&) { return std::make_shared<ContactFactory>(); });
    // The kind comes from the route, so one class serves both the received and the sent requests;
    // the single-request factory below does the same.
    catalog.addFactory("AccessRequestsFactory",
                       [](const Route& route) { return std::make_shared<AccessRequestsFactory>(route.factoryKind); });
    catalog.addFactory("AccessRequestFactory",
                       [](const Route& route) { return std::make_shared<AccessRequestFactory>(route.factoryKind); });
    catalog.addVerb("CheckValidationCmd", [](const Route&) { return std::make_unique<CheckValidationCmd>(); });
    catalog.addVerb("GetRuntimeStateCmd", [](const Route&) { return std::make_unique<GetRuntimeStateCmd>(); });
    catalog.addVerb("MissingSettingsGet", [](const Route&) { return std::make_unique<MissingSettingsGet>(); });
    catalog.addVerb("ServiceStateGet", [](const Route&) { return std::make_unique<ServiceStateGet>(); });
}

std::shared_ptr<TXMLStorage> TSvrRuntimeUI::ProfileFactory::create(XMLNoun& noun)
{
    const std::string userId = userOf(noun);
    if (userId.empty())
        return nullptr;
    // The profile is opened through the account manager and not from the user's tables, so userOf
    // is enough here.
    return TRuntimeRoot::instance().getAccountMgr().openUserStore(userId);
}

std::shared_ptr<TXMLStorage> TSvrRuntimeUI::AccountSettingsFactory::create(XMLNoun& noun)
{
    const std::string userId = userOf(noun);
    // Without a user this still returns a storage, unlike the other factories: one that reads
    // nothing and does not exist.
    if (userId.empty())
        return std::make_shared<AccountStore>(nullptr);
    // The wrapper must stay around whatever is found, since it is what removes the password and
    // blocks writing.
    return std::make_shared<AccountStore>(TRuntimeRoot::instance().getAccountMgr().findUserStore(userId));
}

std::shared_ptr<TXMLStorage> TSvrRuntimeUI::ContactsFactory::create(XMLNoun& noun)
{
    const std::string userId = userWithTables(noun);
    if (userId.empty())
        return nullptr;
    return std::make_shared<TContactTable::DbEntries>(userId, std::string());
}

std::shared_ptr<TXMLStorage> TSvrRuntimeUI::ContactFactory::create(XMLNoun& noun)
{
    const std::string contactId = itemOf(noun);
    // The item id is checked first, so a malformed one skips the user lookup. Either failure
    // leaves userId empty and ends in the one null return below.
    const std::string userId = contactId.empty() ? std::string() : userWithTables(noun);
    if (userId.empty())
        return nullptr;
    return std::make_shared<TContactTable::DbEntry>(userId, 0, contactId);
}

std::shared_ptr<TXMLStorage> TSvrRuntimeUI::AccessRequestsFactory::create(XMLNoun& noun)
{
    const std::string userId = userWithTables(noun);
    if (userId.empty())
        return nullptr;
    return std::make_shared<TAccessRequestTable::DbEntries>(userId, _kind);
}

std::shared_ptr<TXMLStorage> TSvrRuntimeUI::AccessRequestFactory::create(XMLNoun& noun)
{
    const std::string contactId = itemOf(noun);
    // Same order as in ContactFactory: the user is looked up only for a valid contact id.
    const std::string userId = contactId.empty() ? std::string() : userWithTables(noun);
    if (userId.empty())
        return nullptr;
    return std::make_shared<TAccessRequestTable::DbEntry>(userId, _kind, contactId);
}

int TSvrRuntimeUI::CheckValidationCmd::execute(Noun* noun, TRequest&, TResponse&)
{
    const std::string userId = noun ? userOf(*noun) : std::string();
    // A missing noun or an empty user gives a null machine without asking the runtime root, so one
    // test covers all the failures.
    TTaskFsm* machine = userId.empty() ? nullptr : TRuntimeRoot::instance().getTaskFsm(userId);
    if (!machine)
        return StatusFail;
    // The event is only posted, so success does not say how the validation went;
    // GetRuntimeStateCmd shows the state the machine is in.
    machine->postEvent(std::make_unique<TTaskFsm::TaskEvent>(TTaskFsm::EVENT_TIMEOUT));
    return StatusSuccess;
}

int TSvrRuntimeUI::GetRuntimeStateCmd::execute(Noun* noun, TRequest&, TResponse& response)
{
    const std::string userId = noun ? userOf(*noun) : std::string();
    TTaskFsm* machine = userId.empty() ? nullptr : TRuntimeRoot::instance().getTaskFsm(userId);
    if (!machine)
        return StatusFail;
    TStateField state;
    state = machine->getStateType();
    response.setBody(state);
    return StatusSuccess;
}

int TSvrRuntimeUI::MissingSettingsGet::execute(Noun* noun, TRequest&, TResponse& response)
{
    // The answer does not depend on which user asks, but a session without a user gets none.
    if (!noun || userOf(*noun).empty())
        return StatusFail;
    // The simulation speaks plain HTTP to the one address.
    static const char* const needed[][2] = {{"serviceUrl", "ZORBEL_SERVICE_URL"},
                                            {"serviceSecureUrl", "ZORBEL_SERVICE_SECURE_URL"}};
    // The count cuts the table from its end, so the order of the rows matters. With both addresses
    // unset, mode 1 reports only "serviceUrl"; any other mode reports "serviceUrl" and
    // "serviceSecureUrl".
    const size_t count = TRuntimeSettings::runtimeMode() == 1 ? 1 : 2;
    MissingSettingsXML missing;
    missing.file = TRuntimeSettings::fileName();
    for (size_t i = 0; i < count; ++i) {
        // A setting found under either its file name or its variable is not missing and is left
        // out of the list.
        if (!TRuntimeSettings::value(needed[i][0], needed[i][1]).empty())
            continue;
        SettingXML setting("Setting");
        setting.name = needed[i][0];
        setting.variable = needed[i][1];
        missing.settings.addCopy(setting);
    }
    auto add = [&missing](const char* name, const char* variable) {
        SettingXML setting("Setting");
        setting.name = name;
        setting.variable = variable;
        missing.settings.addCopy(setting);
    };
    if (TRuntimeSettings::value("mailClient", "ZORBEL_MAIL_CLIENT").empty())
        add("mailClient", "ZORBEL_MAIL_CLIENT");
    // Taken from the settings the logger holds, not from TRuntimeSettings; the empty name tells
    // the page that there is no line for it in the file.
    if (TLogger::instance().getSettings().server.empty())
        add("", "ZORBEL_LOG_FTP_SERVER");
    // With nothing missing the verb still succeeds: the reply then has the file name and no
    // settings.
    response.setBody(missing);
    return StatusSuccess;
}

int TSvrRuntimeUI::ServiceStateGet::execute(Noun* noun, TRequest&, TResponse& response)
{
    if (!noun || userOf(*noun).empty())
        return StatusFail;
    using Reach = TTransportHttpClientSideTx::Reach;
    // Both tables are indexed by the numeric values in Reach, so their order must follow those
    // values. State 2 with failure 1 gives "No" and "NoAnswer"; a value added there needs an entry
    // here, or the index runs past the end.
    static const char* const states[] = {"Unknown", "Yes", "No"};
    static const char* const failures[] = {"None", "NoAnswer", "Untrusted", "Other"};
    // Copied once, so that address, state, failure, reason and time in the reply all come from the
    // same record.
    const Reach reach = TCliZorbelServer::reach();
    ServiceStateXML state;
    // As the task state machines see it: the pages' switch counts too.
    state.network = TTaskFsm::isAllowedToConnect() && TTaskFsm::environment()->internetConnected() ? "Up" : "Down";
    state.address = TransportURLHost(reach.address);
    state.reached = states[reach.state];
    state.failure = failures[reach.failure];
    state.reason = reach.reason;
    // Dividing by 1000 gives the milliseconds of the reply: 1700000000123456 becomes
    // "1700000000123". A time of 0 means no request has ended and gives "".
    state.since = reach.when > 0 ? std::to_string(reach.when / 1000) : std::string();
    response.setBody(state);
    return StatusSuccess;
}
