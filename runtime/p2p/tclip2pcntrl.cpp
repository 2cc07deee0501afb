/*
 * Acts as the client end of the control channel between one local user and one peer, sending
 * free/busy requests and replies through the peer's sender. Markers for a silent peer are posted
 * through the web service instead, and the builders installed here make documents for that service
 * from pending actions and access requests. The client uses the sender, so it is stopped before
 * the sender is closed or released.
 */
#include "p2p/tclip2pcntrl.h"

#include "p2p/tclip2pcntrl_markers.h"
#include "p2p/tclip2pcntrl_transactions.h"
#include "p2p/tifp2pcntrl_requests.h"
#include "p2p/tp2p.h"
#include "webservice/tclizorbelserver.h"
#include "webservice/tclizorbelserver_transactions.h"
#include "webservice/twebservicehost.h"

const TLoggerPtr& TCliP2PCntrl::cliLogger()
{
    // One logger shared by all channels, made on the first call; C++ makes that initialization
    // happen once even with several threads.
    static TLoggerPtr logger = getLogger("Zorbel.RT.P2PCTL.CLI");
    return logger;
}

// The base gets a raw pointer to the sender while _sender shares its ownership. Bases are
// initialized before members, so the cast reads the parameter before it is moved from.
TCliP2PCntrl::TCliP2PCntrl(TP2P& binding, const std::string& localUserId, const TPipeNameCache& own,
                           const TPipeNameCache& peer, TTransportRx* receiver, std::shared_ptr<TTransport> sender)
    : TIfP2PCntrl("P2PCTL." + peer.getId(), receiver, dynamic_cast<TTransportTx*>(sender.get())),
      _binding(binding), _localUserId(localUserId), _own(own), _peer(peer), _sender(std::move(sender))
{
    // Responses come on the user's shared receiver: take only this channel's.
    setClient(std::unique_ptr<TXMLInterface::Client>(new TIfCommand::Client(*this, true, false)));
}

TCliP2PCntrl::~TCliP2PCntrl()
{
    // The client thread uses the sender this object holds.
    if (getClient())
        getClient()->stop();
}

void TCliP2PCntrl::OnStop()
{
    if (getClient())
        getClient()->stop();
    if (TTransportTx* sender = getTransmitTransport())
        if (sender->isOpen())
            sender->close();
}

std::string TCliP2PCntrl::getLocalEmail() const
{
    // Without a web-service host the address is empty, and callers pass it on like that.
    std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get();
    return host ? host->getEmail(_localUserId) : std::string();
}

void TCliP2PCntrl::sendFreeBusyRequest(const TPipeNameCache& wanted)
{
    LOG4CXX_DEBUG(cliLogger(), "sending freebusy request for " << wanted.getId() << "'s data");
    // The request goes to this channel's peer, while wanted names the user whose data is asked
    // for; the two are separate ids.
    send(std::make_unique<FreeBusyFileTransaction>(*this, wanted));
}

void TCliP2PCntrl::sendReply(std::unique_ptr<TCommandMsgBase> response)
{
    // With no client or a null response, the reply is dropped without a log line.
    if (getClient() && response)
        getClient()->sendNow(std::move(response));
}

void TCliP2PCntrl::postOfflineMessages()
{
    TCliZorbelServer* web = TCliZorbelServer::instance();
    if (!web) {
        LOG4CXX_WARN(cliLogger(), "no web-service client; markers for " << getRemoteZid() << " kept");
        return;
    }
    LOG4CXX_INFO(cliLogger(), "peer " << getRemoteZid() << " silent; posting its markers offline");
    web->send(std::make_unique<TCliZorbelServer::PostBuddyMessages>(_localUserId, getRemoteZid(), getLocalZid(),
                                                                    getLocalEmail()));
}

void TCliP2PCntrl::installMessageBuilders()
{
    // Both builders capture nothing, so they do not depend on any channel object staying alive.
    TCliZorbelServer::setMessageBuilder(
        [](TPendingAction& action, const std::string& ownZorbelId, const std::string& ownEmail)
            -> std::shared_ptr<TXMLDoc> {
            auto* marker = dynamic_cast<P2PMsgMarker*>(&action);
            // Pending actions of other kinds yield null instead of a document.
            if (!marker)
                return nullptr;
            // The binding is fetched at each call, not when the builder is installed.
            return marker->buildRequest(TP2P::instance(), ownEmail, ownZorbelId);
        });
    TCliZorbelServer::setAccessRequestBuilder(
        [](const std::string& ownEmail, const std::string& ownZorbelId, const std::string& method,
           const TAccessRequest& request) -> std::shared_ptr<TXMLDoc> {
            return std::make_shared<TIfP2PCntrl::AccessRequest>(ownEmail, ownZorbelId, method, &request);
        });
}
