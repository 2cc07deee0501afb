/*
 * Sets up the browser interface server on its transports and builds its tree of commands.
 * registerCommands() first fills a catalogue of makers keyed by class name, then walks the route
 * table once and turns its rows into nouns, verbs and observers. The catalogue has to be complete
 * before the walk, because a verb name it lacks becomes a PendingVerb that answers with a failure.
 * Session routes hang below a node that is placed just before the first of them.
 */
#include "uisvr/tsvrruntimeui.h"

#include "log/tlogtext.h"
#include "transport/ttransporthttpserversiderx.h"
#include "uisvr/tcliruntimeui.h"

#include "command/tcommandstatus.h"
#include "common/tversion.h"
#include "core/truntimeroot.h"
#include "base/tuitimestamp.h"

#include <set>

TSvrRuntimeUI::TSvrRuntimeUI()
    : TSvrRuntimeUI(TSvrRuntimeUITransports{std::unique_ptr<TTransportRx>(createRxTransport(IF_SERVER)),
                                            std::unique_ptr<TTransportTx>(createTxTransport(IF_SERVER))})
{
}

// The transports base is listed first in the class, so ownedRx and ownedTx are filled before
// TIfRuntimeUI receives their raw pointers, and they are destroyed after it.
TSvrRuntimeUI::TSvrRuntimeUI(TSvrRuntimeUITransports transports)
    : TSvrRuntimeUITransports(std::move(transports)), TIfRuntimeUI("UI", ownedRx.get(), ownedTx.get())
{
    // Called in this body and not in a base constructor, so that virtual calls made from it reach
    // this class's overrides.
    createServer();
}

TSvrRuntimeUI::TSvrRuntimeUI(TTransportRx* receiver, TTransportTx* sender)
    : TIfRuntimeUI("UI", receiver, sender)
{
    createServer();
}

TSvrRuntimeUI::~TSvrRuntimeUI()
{
    // Done while the object is still whole and the owned transports still exist; the base
    // destructors run only after this body.
    Stop();
    if (getServer())
        getServer()->stop();
}

std::string TSvrRuntimeUI::listeningOrigin() const
{
    // The cast gives null for a receiver of another kind, which then counts as not listening.
    const auto* receiver = dynamic_cast<const TTransportHttpServerSideRx*>(getReceiveTransport());
    if (!receiver || !receiver->isOpen())
        return std::string();
    return TCliRuntimeUI::originOf(receiver->getPort());
}

std::string TSvrRuntimeUI::userOfSession(const std::string& sessionId)
{
    return TRuntimeRoot::instance().getSessionMgr().getUserId(sessionId);
}

void TSvrRuntimeUI::registerCommands()
{
    // Lives only for this call. Entering a name twice keeps the later maker, so the order of the
    // families matters if two share a name.
    Catalog catalog;
    catalog.addVerb("TGetXML", [](const Route&) { return std::make_unique<TGetXML>(); });
    catalog.addVerb("TDeleteXML", [](const Route&) { return std::make_unique<TDeleteXML>(); });
    addSigninVerbs(catalog);
    addPageCommandVerbs(catalog);
    addOutgoingRequestVerbs(catalog);
    addGroupVerbs(catalog);
    addContactSearchVerbs(catalog);
    addUpgradeVerbs(catalog);
    addOptionsVerbs(catalog);
    addPassThroughVerbs(catalog);
    addPageServiceVerbs(catalog);
    addHistoryVerbs(catalog);
    addAccessResponseVerbs(catalog);
    addValidationVerbs(catalog);
    addChangePollingVerbs(catalog);
    addChangeListVerbs(catalog);
    addContactVerbs(catalog);
    addSpaceVerbs(catalog);
    addTestVerbs(catalog);

    bool sessionAttached = false;
    std::set<std::string> withNoun;
    for (const Route& route : routes()) {
        if (catalog.isOmitted(route.verb))
            continue;
        // A prefix test: "/Session/Progress" matches, "/Signon" does not. The flag makes the block
        // run once.
        if (!sessionAttached && route.path.rfind("/Session/", 0) == 0) {
            // The page files, then the session node, before the first session route.
            const std::string files = "/TFile" + TVersion().getUiVersion() + "/...";
            addNoun(files, std::make_unique<Noun>());
            addVerb(files, new TGetFile([] { return writeUITimestampScript(); }));
            addNode("/Session", new SessionNode());
            sessionAttached = true;
        }
        // Routes that share a path, such as a GET and a POST, get one noun, made from the first
        // row that names one. A row without a noun does not use up the path.
        if (!route.noun.empty() && withNoun.insert(route.path).second) {
            const auto factory = catalog.makeFactory(route);
            if (route.noun == "P")
                addNoun(route.path, std::make_unique<Noun>());
            else if (route.noun == "S")
                addNoun(route.path, std::make_unique<SessionNoun>(factory, route.documentPath));
            else
                addNoun(route.path, std::make_unique<UniqueIdNoun>(route.noun, factory));
        }
        std::unique_ptr<Verb> verb = catalog.makeVerb(route);
        if (!verb)
            verb = std::make_unique<PendingVerb>(route.method, route.verb, route.logged);
        addVerb(route.path, std::move(verb), catalog.makeObserver(route));
    }
}

std::unique_ptr<TIfCommand::Verb> TSvrRuntimeUI::Catalog::makeVerb(const Route& route) const
{
    const auto found = _verbs.find(route.verb);
    return found == _verbs.end() ? nullptr : found->second(route);
}

std::shared_ptr<TIfCommand::XMLNoun::StorageFactory> TSvrRuntimeUI::Catalog::makeFactory(const Route& route) const
{
    // A row without a factory has an empty name, which finds nothing unless it was entered, so the
    // noun gets null.
    const auto found = _factories.find(route.factory);
    return found == _factories.end() ? nullptr : found->second(route);
}

std::unique_ptr<TIfCommand::Observer> TSvrRuntimeUI::Catalog::makeObserver(const Route& route) const
{
    const auto found = _observers.find(route.observer);
    return found == _observers.end() ? nullptr : found->second(route);
}

TSvrRuntimeUI::SessionNode::SessionNode() : TSessionNode(getLogger("UI.SVR"), log4cxx::Level::getWarn())
{
}

bool TSvrRuntimeUI::UniqueIdNoun::isValidId(const std::string& text)
{
    if (text.empty() || text.size() > 256)
        return false;
    // Where char is signed, bytes above 127 are negative and fail the first test; where it is
    // unsigned, they fail the second. "a b" is refused at its blank.
    for (char c : text)
        if (c <= ' ' || c > '~' || c == '\'' || c == '"' || c == '\\')
            return false;
    return true;
}

int TSvrRuntimeUI::PendingVerb::execute(Noun*, TRequest& request, TResponse&)
{
    LOG4CXX_WARN(logger(), _name << " is not available yet: " << TLogText::loggable(request.findType()));
    return StatusFail;
}
