/*
 * Sets up the runtime's client of the web service and lets other code reach it through static
 * accessors. The constructors bring the transports, then share setUpClient, which installs the
 * failure handler and publishes the object in an atomic pointer that instance() and reach() read.
 * Requests of the peer library are signed with the default account and leave through the ordinary
 * send or the separate notice sender. Failures come back through NormalFailure as a resent clone
 * or as an event for the user's task state machine. The destructor withdraws the published pointer
 * before it stops anything.
 */
#include "webservice/tclizorbelserver.h"

#include "common/truntimesettings.h"
#include "transport/ttransporthttpclientsiderx.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "webservice/tservicenoticesender.h"
#include "webservice/twebservicehost.h"


#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {
// One lock for the activation code and both builders. They are function-local statics, so each
// exists from its first use, even when a setter runs during another file's static initialization.
// The mutex is not recursive: code that holds it must not call the accessors below.
std::mutex& clientMutex()
{
    static std::mutex instance;
    return instance;
}
std::string& activationCode()
{
    static std::string instance;
    return instance;
}
TCliZorbelServer::MessageBuilder& messageBuilder()
{
    static TCliZorbelServer::MessageBuilder instance;
    return instance;
}
TCliZorbelServer::AccessRequestBuilder& accessRequestBuilder()
{
    static TCliZorbelServer::AccessRequestBuilder instance;
    return instance;
}
// Kept apart from the mutex, so instance() can be called while the lock is held. It doesn't own
// the client.
std::atomic<TCliZorbelServer*> gInstance{nullptr};

}

TCliZorbelServer::Settings TCliZorbelServer::Settings::fromSettings()
{
    Settings settings;
    settings.plainUrl = TRuntimeSettings::value("serviceUrl", "ZORBEL_SERVICE_URL");
    settings.secureUrl = TRuntimeSettings::value("serviceSecureUrl", "ZORBEL_SERVICE_SECURE_URL");
    settings.runtimeMode = TRuntimeSettings::runtimeMode();
    return settings;
}

namespace {
// Registered under its address until the client that owns it goes.
TTransportRx* newReceiver(const TCliZorbelServer::Settings& settings)
{
    return new TTransportHttpClientSideRx(settings.plainUrl, "SVC");
}

// The caller takes ownership. In simulation (mode 1) the sender gets no secure address and knows
// only the plain one.
TTransportTx* newSender(const TCliZorbelServer::Settings& settings)
{
    auto* sender = new TTransportHttpClientSideTx(settings.plainUrl, "SVC");
    sender->setFarSide("the central service");
    if (settings.runtimeMode != 1)
        sender->setSecureUrl(settings.secureUrl);
    return sender;
}
}

TCliZorbelServer::TCliZorbelServer(const Settings& settings)
    : TCliZorbelServer(settings, TXMLInterfaceTransports{std::unique_ptr<TTransportRx>(newReceiver(settings)),
                                                         std::unique_ptr<TTransportTx>(newSender(settings))})
{
}

// The transports base stands first in the class's base list, so it is built before TIfZorbelServer
// and destroyed after it. The raw pointers handed on here therefore stay valid for the server's
// whole life; swapping the bases would break that.
TCliZorbelServer::TCliZorbelServer(const Settings& settings, TXMLInterfaceTransports owned)
    : TXMLInterfaceTransports(std::move(owned)), TIfZorbelServer("WEB", ownedRx.get(), ownedTx.get()),
      _settings(settings)
{
    setUpClient();
}

TCliZorbelServer::TCliZorbelServer(const Settings& settings, TTransportRx* receiver,
                                   TTransportTx* sender)
    : TIfZorbelServer("WEB", receiver, sender), _settings(settings)
{
    setUpClient();
}

void TCliZorbelServer::setUpClient()
{
    createServer();
    // One request per connection answers in order; the service's document
    // has no room for a correlation "Client" element.
    setClient(std::unique_ptr<TXMLInterface::Client>(new TXMLInterface::Client(*this, false, false)));
    // Credentials go only to the secure address, except in the simulation.
    setPlainPasswordsAllowed(isSimulation());
    setSecureBase(isSimulation() ? std::string() : _settings.secureUrl);
    _failure.reset(new NormalFailure(*this));
    _notices.reset(new TServiceNoticeSender(_settings.plainUrl, isSimulation() ? std::string() : _settings.secureUrl));
    setFailureHandler(_failure.get());
    // Stored only after the failure handler and the notice sender exist, because other threads can
    // reach the client through instance() from here on. If a second client is made, its pointer
    // replaces the first one's.
    gInstance.store(this);
    if (_settings.plainUrl.empty())
        LOG4CXX_ERROR(webLogger(), "no web service address is set");
    LOG4CXX_INFO(webLogger(), "webserver address is: " << _settings.plainUrl);
    if (!isSimulation())
        LOG4CXX_INFO(webLogger(), "webserver secure address is: " << _settings.secureUrl);
}

TCliZorbelServer::~TCliZorbelServer()
{
    // The process-wide hooks must not outlive the client they point to.
    TCliZorbelServer* self = this;
    // Only the client still published takes the hooks down. If a newer client has replaced it, the
    // exchange fails and that client's handler stays installed. A failed exchange overwrites its
    // first argument, hence the local copy of this.
    if (gInstance.compare_exchange_strong(self, nullptr) && getFailureHandler() == _failure.get())
        setFailureHandler(nullptr);
    if (getServer())
        getServer()->stop();
    if (getClient())
        getClient()->stop();
    // Released after both stop calls, since OnTerminate uses the notice sender without a null
    // check.
    _notices.reset();
}

void TCliZorbelServer::OnTerminate()
{
    _notices->finish();
    TIfZorbelServer::OnTerminate();
}

TCliZorbelServer* TCliZorbelServer::instance()
{
    return gInstance.load();
}

// Without a client the default-constructed result is returned. Otherwise the HTTP sender's last
// finding is used, and only a missing address is filled in from the settings.
TTransportHttpClientSideTx::Reach TCliZorbelServer::reach()
{
    TTransportHttpClientSideTx::Reach found;
    TCliZorbelServer* client = instance();
    if (!client)
        return found;
    // A client built over given transports may have a sender of another kind; then only the
    // address below is filled in.
    if (auto* http = dynamic_cast<TTransportHttpClientSideTx*>(client->getTransmitTransport()))
        found = http->lastReach();
    // The same choice as for sending: with mode 1 the plain address, with mode 0 the secure one,
    // or the plain one if no secure address is set.
    if (found.address.empty())
        found.address = client->isSimulation() || client->_settings.secureUrl.empty() ? client->_settings.plainUrl
                                                                                       : client->_settings.secureUrl;
    return found;
}

std::string TCliZorbelServer::getActivationCode()
{
    std::lock_guard<std::mutex> guard(clientMutex());
    return activationCode();
}

void TCliZorbelServer::setActivationCode(const std::string& code)
{
    std::lock_guard<std::mutex> guard(clientMutex());
    activationCode() = code;
}

void TCliZorbelServer::setMessageBuilder(MessageBuilder builder)
{
    std::lock_guard<std::mutex> guard(clientMutex());
    messageBuilder() = std::move(builder);
}

TCliZorbelServer::MessageBuilder TCliZorbelServer::getMessageBuilder()
{
    std::lock_guard<std::mutex> guard(clientMutex());
    return messageBuilder();
}

void TCliZorbelServer::setAccessRequestBuilder(AccessRequestBuilder builder)
{
    std::lock_guard<std::mutex> guard(clientMutex());
    accessRequestBuilder() = std::move(builder);
}

std::shared_ptr<TXMLDoc> TCliZorbelServer::buildAccessRequest(const std::string& ownEmail,
                                                              const std::string& ownZorbelId,
                                                              const std::string& method,
                                                              const TAccessRequest& request)
{
    AccessRequestBuilder builder;
    {
        // The builder is copied under the lock and called outside it, so a builder that uses the
        // static accessors can't deadlock, and a slow one doesn't hold up other threads.
        std::lock_guard<std::mutex> guard(clientMutex());
        builder = accessRequestBuilder();
    }
    std::shared_ptr<TXMLDoc> document = builder ? builder(ownEmail, ownZorbelId, method, request) : nullptr;
    // Covers both a builder that was never set and one that returned null, so the caller gets a
    // document in either case.
    if (!document) {
        document = std::make_shared<TXMLDoc>(request.name());
        TSerialXML::toMessage(request, *document, "/");
    }
    return document;
}

std::unique_ptr<TIfZorbelServerBase::GenericTransaction> TCliZorbelServer::peerLibraryTransaction(
    const std::string& type, const TSerialXML::Leaf& request, GenericTransaction::Callback callback,
    int64_t context, std::shared_ptr<TSerialXML::Leaf> reply)
{
    // The host is held by shared pointer for the whole call, so it can't go away between the two
    // lookups.
    std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get();
    if (!host)
        return nullptr;
    const std::string userId = host->getDefaultUserId();
    const std::string zorbelId = host->getZorbelId(userId);
    // Signed by nobody, the service would only refuse it.
    if (zorbelId.empty()) {
        LOG4CXX_DEBUG(webLogger(), "no account to sign the peer library's " << type << ": not sent");
        return nullptr;
    }
    return std::unique_ptr<GenericTransaction>(
        new GenericTransaction(userId, zorbelId, type, request, std::move(callback), context, std::move(reply)));
}

void TCliZorbelServer::requestForPeerLibrary(const std::string& type,
                                             const TSerialXML::Leaf& request,
                                             GenericTransaction::Callback callback,
                                             int64_t context,
                                             std::shared_ptr<TSerialXML::Leaf> reply)
{
    // Without a host or a signing account the request is dropped here and its callback is not
    // called, so a caller must not count on an answer.
    if (std::unique_ptr<GenericTransaction> transaction =
            peerLibraryTransaction(type, request, std::move(callback), context, std::move(reply)))
        send(std::move(transaction));
}

void TCliZorbelServer::noticeForPeerLibrary(const std::string& type, const TSerialXML::Leaf& request,
                                            GenericTransaction::Callback callback,
                                            std::shared_ptr<TSerialXML::Leaf> reply)
{
    // A notice has no context to hand back, so 0 is passed. It goes straight to the notice sender,
    // which is why the logger has to be set here by hand.
    if (std::unique_ptr<GenericTransaction> transaction =
            peerLibraryTransaction(type, request, std::move(callback), 0, std::move(reply))) {
        // As send readies what it takes.
        transaction->setLogger(logger());
        _notices->send(std::move(transaction));
    }
}

// ---- NormalFailure

void TCliZorbelServer::NormalFailure::retry(const std::string& userId, HttpTransaction& transaction)
{
    // The failed transaction is only lent to the handler, while send takes ownership of what it
    // gets; so a clone is submitted.
    _client.send(transaction.clone());
}

void TCliZorbelServer::NormalFailure::authorizationFailed(const std::string& userId,
                                                          HttpTransaction& transaction)
{
    // The user's state machine decides what follows a refused sign-in; nothing is resent from
    // here. Without a host the event is dropped.
    if (std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get())
        host->postEvent(userId, std::unique_ptr<TTaskFsm::TaskEvent>(
                                    new TTaskFsm::TaskEvent(TTaskFsm::EVENT_SERVER_AUTH_FAIL)));
}

void TCliZorbelServer::NormalFailure::transportFailed(const std::string& userId)
{
    // In simulation a lost connection must not take the user's state machine offline.
    if (_client.isSimulation())
        return;
    if (std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get())
        host->postEvent(userId, std::unique_ptr<TTaskFsm::TaskEvent>(
                                    new TTaskFsm::TaskEvent(TTaskFsm::EVENT_NETWORK_DISCONNECT)));
}
