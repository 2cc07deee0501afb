/*
 * Maps the add-in's request paths to the verbs that serve them and holds the helpers those verbs
 * share. A request below "/Session" meets the session node first, then a noun that reads ids from
 * the path, then its verb, and for calendar verbs an observer that runs afterwards. The user is
 * looked up from the session id at each call, so a session that has ended shows up as an empty
 * user id, which callers have to handle. The transports are either owned through a base class or
 * lent by the caller.
 */
#include "addin/tsvrruntimeaddin.h"

#include "addin/tsvrruntimeaddin_calendar.h"
#include "addin/tsvrruntimeaddin_contacts.h"
#include "addin/tsvrruntimeaddin_session.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "database/tpendingaction.h"
#include "log/tassert.h"
#include "tables/tcontacttable.h"
#include "xml/tprogressxml.h"

namespace {
const TLoggerPtr& serverLogger()
{
    static const TLoggerPtr logger = getLogger("ADDIN.SVR");
    return logger;
}

// The item id of the user's one stored event conflict check.
const char* const kConflictCheckItem = "CheckConflict";
}

// The braces are evaluated in order, so the receiver already has an owner should making the sender
// throw.
TSvrRuntimeAddin::TSvrRuntimeAddin()
    : TSvrRuntimeAddin(TXMLInterfaceTransports{std::unique_ptr<TTransportRx>(createRxTransport(IF_SERVER)),
                                               std::unique_ptr<TTransportTx>(createTxTransport(IF_SERVER))})
{
}

// TXMLInterfaceTransports is the first base: it has taken over the transports before their raw
// pointers go to TIfRuntimeAddin, and it frees them after that base is gone.
TSvrRuntimeAddin::TSvrRuntimeAddin(TXMLInterfaceTransports transports)
    : TXMLInterfaceTransports(std::move(transports)), TIfRuntimeAddin(ownedRx.get(), ownedTx.get())
{
    createServer();
}

TSvrRuntimeAddin::TSvrRuntimeAddin(TTransportRx* receiver, TTransportTx* sender)
    : TIfRuntimeAddin(receiver, sender)
{
    createServer();
}

// Stopping happens here, while the object is still whole, because the bases destroyed next include
// the owner of the transports the server works with.
TSvrRuntimeAddin::~TSvrRuntimeAddin()
{
    Stop();
    if (getServer())
        getServer()->stop();
}

bool TSvrRuntimeAddin::answersAsync(TCommandMsgBase& message)
{
    return message.findType() == "/Handshake";
}

void TSvrRuntimeAddin::registerCommands()
{
    using V = std::unique_ptr<Verb>;
    using O = std::unique_ptr<Observer>;
    // A lambda and not one shared object, since each verb takes ownership of an observer of its
    // own.
    const auto conflict = [] { return O(new SpaceConflictObserver()); };
    // These nouns have no storage factory; they only give the verb its session and, through it,
    // the user.
    const auto withSession = [this](const std::string& path) { addNoun(path, std::make_unique<SessionNoun>()); };
    const std::string s = "/Session/*";

    addVerb("/Login", V(new LoginPost()), nullptr);
    addVerb("/Handshake", V(new HandshakePost()), nullptr);
    addNode("/Session", new SessionNode());

    withSession(s + "/CalendarEvents");
    addVerb(s + "/CalendarEvents", V(new CalendarEventPost()), conflict());
    // The name tells the noun which segment to read: for ".../CalendarEvents/u7" getUniqueId gives
    // "u7". PUT and DELETE share this one noun.
    addNoun(s + "/CalendarEvents/*", std::make_unique<UniqueIdNoun>("CalendarEvents"));
    addVerb(s + "/CalendarEvents/*", V(new CalendarEventPut()), conflict());
    addVerb(s + "/CalendarEvents/*", V(new CalendarEventDel()), conflict());
    withSession(s + "/CalendarDelMultiple");
    addVerb(s + "/CalendarDelMultiple", V(new CalendarEventMultipleDel()), conflict());
    withSession(s + "/CalendarUpdateMultiple");
    addVerb(s + "/CalendarUpdateMultiple", V(new CalendarEventMultipleUpdate()), conflict());

    withSession(s + "/Contacts/AddIn");
    addVerb(s + "/Contacts/AddIn", V(new ContactPost()), nullptr);
    withSession(s + "/Contacts/AddIn-Multiple");
    addVerb(s + "/Contacts/AddIn-Multiple", V(new ContactPostMultiple()), nullptr);
    withSession(s + "/Contacts/AddIn/UpdateSrc");
    addVerb(s + "/Contacts/AddIn/UpdateSrc", V(new UpdateContactSrcIdPost()), nullptr);
    withSession(s + "/Contacts/AddIn/DelMultiple");
    addVerb(s + "/Contacts/AddIn/DelMultiple", V(new ContactDeleteMultiple()), nullptr);
    withSession(s + "/Contacts/AddIn/UpdateMultiple");
    addVerb(s + "/Contacts/AddIn/UpdateMultiple", V(new ContactUpdateMultiple()), nullptr);
    // The first child that names a segment or is "*" takes it: made after
    // "*", "DelByEmail" would be "*" itself and any ".../AddIn/<x>" would
    // reach the deletion by address. Its node comes first; its verb keeps
    // its place.
    addNode(s + "/Contacts/AddIn/DelByEmail", new Node("DelByEmail"));
    // The one noun here with a storage factory. TGetXML is made without arguments, so the contact
    // it reads has to come from the noun; ContactUpdate and ContactDelete use just the id, "c42"
    // for ".../AddIn/c42/Contact".
    addNoun(s + "/Contacts/AddIn/*/Contact",
            std::make_unique<UniqueIdNoun>("AddIn", std::make_shared<ContactFactory>()));
    addVerb(s + "/Contacts/AddIn/*/Contact", V(new ContactUpdate()), nullptr);
    addVerb(s + "/Contacts/AddIn/*/Contact", V(new TGetXML()), nullptr);
    addVerb(s + "/Contacts/AddIn/*/Contact", V(new ContactDelete()), nullptr);
    withSession(s + "/Contacts/AddIn/DelByEmail");
    addVerb(s + "/Contacts/AddIn/DelByEmail", V(new ContactDeleteByEmail()), nullptr);

    withSession(s + "/InitComplete");
    addVerb(s + "/InitComplete", V(new InitComplete()), nullptr);
    withSession(s + "/SyncComplete");
    addVerb(s + "/SyncComplete", V(new SyncComplete()), nullptr);
    withSession(s + "/NewContacts");
    addVerb(s + "/NewContacts", V(new NewContactsGet()), nullptr);
    withSession(s + "/ShowUI");
    addVerb(s + "/ShowUI", V(new ShowUICmd()), nullptr);
    withSession(s + "/ZorbelSpace");
    addVerb(s + "/ZorbelSpace", V(new CreateZorbelSpace()), nullptr);
}

TSvrRuntimeAddin::SessionNode::SessionNode() : TSessionNode(serverLogger(), log4cxx::Level::getError())
{
}

// A UniqueIdNoun passes here too, as it derives from SessionNoun. A noun added by withSession does
// not pass uniqueIdNounOf, so a verb that needs the unique id must be registered with the matching
// noun.
TSvrRuntimeAddin::SessionNoun& TSvrRuntimeAddin::sessionNounOf(Noun* noun, const TLoggerPtr& logger)
{
    auto* sNoun = dynamic_cast<SessionNoun*>(noun);
    TASSERT(logger, sNoun);
    return *sNoun;
}

TSvrRuntimeAddin::UniqueIdNoun& TSvrRuntimeAddin::uniqueIdNounOf(Noun* noun, const TLoggerPtr& logger)
{
    auto* iNoun = dynamic_cast<UniqueIdNoun*>(noun);
    TASSERT(logger, iNoun);
    return *iNoun;
}

// The progress is looked up beside the verb's own list in the same request. With cur 20 and tot 50
// the machine shows 20 of 50; without the element, without a machine or with a total of 0 the
// display stays unchanged.
void TSvrRuntimeAddin::showProgress(const std::string& userId, TRequest& request, const std::string& label)
{
    TProgressXML progress;
    if (!request.hasBody(progress))
        return;
    request.getBody(&progress, 0);
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(userId);
    if (!machine || progress.tot.get() <= 0)
        return;
    machine->setProgress(progress.cur.get());
    machine->setProgressTotal(progress.tot.get());
    machine->setProgressLabel(label);
}

std::string TSvrRuntimeAddin::SessionNoun::getUserId() const
{
    return TRuntimeRoot::instance().getSessionMgr().getUserId(getSessionId());
}

// Looks the row up by ContactID alone; unlike ContactUpdateBase::resolveContactId it does not try
// the id as a SrcID. An ended session or a path without an id gives null.
std::shared_ptr<TXMLStorage> TSvrRuntimeAddin::ContactFactory::create(XMLNoun& noun)
{
    UniqueIdNoun& iNoun = uniqueIdNounOf(&noun, serverLogger());
    const std::string userId = iNoun.getUserId();
    const std::string contactId = iNoun.getUniqueId();
    if (userId.empty() || contactId.empty())
        return nullptr;
    return std::make_shared<TContactTable::DbEntry>(userId, 0, contactId);
}

void TSvrRuntimeAddin::SpaceConflictObserver::after(Noun* noun, const std::string&, TRequest&, TResponse&)
{
    // Calendar verbs report success for an ended session as well, so the user can be empty here.
    const std::string userId = sessionNounOf(noun, serverLogger()).getUserId();
    if (userId.empty())
        return;
    // The item id is the same for each check, which is what keeps it to one stored check per user.
    if (std::unique_ptr<TPendingAction> check =
            TPendingAction::make(TPENDING_WEB_CHECK_EVENT_CONFLICT, userId, kConflictCheckItem))
        check->saveAndExecute();
}
